// Decimal readers over from_chars.
#include "util/decimal.hpp"

#include <charconv>

namespace zoplin::util::decimal {

std::optional<std::uint32_t> parse_u32(std::string_view s) {
  if (s.starts_with('+')) s.remove_prefix(1);
  // from_chars takes no sign for unsigned numbers; the first character must be a digit.
  if (s.empty() || s.front() < '0' || s.front() > '9') return std::nullopt;
  std::uint32_t out = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return out;
}

std::optional<double> parse_double(std::string_view s) {
  // from_chars takes no plus sign; a plus before a minus stays unreadable.
  if (s.size() > 1 && s[0] == '+' && s[1] != '-') s.remove_prefix(1);
  double value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

}  // namespace zoplin::util::decimal
