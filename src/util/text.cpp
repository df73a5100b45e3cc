// Trimming and comparison helpers.
#include "util/text.hpp"

namespace zoplin::util::text {

std::string_view trim(std::string_view s) {
  constexpr std::string_view ws = " \t\r\n\v\f";
  auto b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  auto e = s.find_last_not_of(ws);
  // `e` is the index of the last byte kept, hence the + 1: " ab " has b = 1 and e = 2, a length of
  // 2.
  return s.substr(b, e - b + 1);
}

std::string_view trim_quotes(std::string_view s) {
  // Trimming happens once, before the quotes go, so blanks just inside the quotes survive. A lone
  // quote ends up as empty text.
  s = trim(s);
  while (!s.empty() && s.front() == '"') s.remove_prefix(1);
  while (!s.empty() && s.back() == '"') s.remove_suffix(1);
  return s;
}

bool iequals_ascii(std::string_view a, std::string_view b) {
  const auto lower = [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  };
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

}  // namespace zoplin::util::text
