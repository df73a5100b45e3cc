// Semantic Versioning 2.0.0 parsing and precedence.
#include "updater/semver.hpp"

#include <algorithm>
#include <charconv>

namespace zoplin::updater {
namespace {

// Parses version strings and ranks them. parse_version peels the build part off first, then the
// pre-release, and requires exactly three numbers in what remains. compare ignores the build part
// while text() prints it, so two versions can rank equal and still differ as text. Ranking numeric
// identifiers relies on the parser having refused leading zeros.
bool is_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// A number without a leading zero that fits 64 bits.
std::optional<std::uint64_t> numeric(std::string_view s) {
  if (!is_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  // A number above 18446744073709551615 is reported as out of range and makes the version invalid
  // instead of wrapping.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return n;
}

// Dot-separated non-empty identifiers; numeric pre-release identifiers carry no leading zero.
std::optional<std::vector<std::string>> identifiers(std::string_view s, bool pre) {
  std::vector<std::string> out;
  for (;;) {
    auto dot = s.find('.');
    auto part = s.substr(0, dot);
    // "rc.1" gives "rc" and "1". "rc." leaves an empty part after its dot and is refused, as is a
    // lone "-" or "+" suffix with nothing behind it.
    if (part.empty() || !std::all_of(part.begin(), part.end(), is_identifier_char))
      return std::nullopt;
    // The rule covers pre-releases only: "1.0.0-01" is refused, "1.0.0+01" is accepted.
    if (pre && is_digits(part) && part.size() > 1 && part[0] == '0') return std::nullopt;
    out.emplace_back(part);
    if (dot == std::string_view::npos) return out;
    s.remove_prefix(dot + 1);
  }
}

// Numbers are compared as text, so they may exceed 64 bits: "9" ranks below "10" by length and
// "12" below "13" by digits. A numeric identifier ranks below one with letters, so "1" comes
// before "rc".
std::strong_ordering compare_identifier(const std::string& a, const std::string& b) {
  const bool an = is_digits(a), bn = is_digits(b);
  if (an && bn) {
    // Without leading zeros a longer number is a larger one.
    if (a.size() != b.size()) return a.size() <=> b.size();
    return a.compare(b) <=> 0;
  }
  if (an != bn) return an ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

}  // namespace

std::string Version::text() const {
  std::string s = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  for (std::size_t i = 0; i < pre.size(); ++i) s += (i == 0 ? "-" : ".") + pre[i];
  for (std::size_t i = 0; i < build.size(); ++i) s += (i == 0 ? "+" : ".") + build[i];
  return s;
}

std::optional<Version> parse_version(std::string_view text) {
  Version v;
  // The plus sign is searched first because a build part may contain hyphens: in "1.2.3+a-b" the
  // dash starts no pre-release.
  auto plus = text.find('+');
  if (plus != std::string_view::npos) {
    auto build = identifiers(text.substr(plus + 1), false);
    if (!build) return std::nullopt;
    v.build = std::move(*build);
    text = text.substr(0, plus);
  }
  auto dash = text.find('-');
  // Only the first dash separates; later ones belong to identifiers, so "1.0.0-x-y" has the single
  // identifier "x-y".
  if (dash != std::string_view::npos) {
    auto pre = identifiers(text.substr(dash + 1), true);
    if (!pre) return std::nullopt;
    v.pre = std::move(*pre);
    text = text.substr(0, dash);
  }
  std::uint64_t* fields[] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    auto dot = text.find('.');
    if ((i < 2) == (dot == std::string_view::npos)) return std::nullopt;
    auto n = numeric(text.substr(0, dot));
    if (!n) return std::nullopt;
    *fields[i] = *n;
    text = i < 2 ? text.substr(dot + 1) : std::string_view{};
  }
  return v;
}

// All leading "v" characters go, so "vv1.2.3" is read as 1.2.3; an upper-case "V" is refused.
std::optional<Version> parse_tagged_version(std::string_view text) {
  while (!text.empty() && text.front() == 'v') text.remove_prefix(1);
  return parse_version(text);
}

std::strong_ordering compare(const Version& a, const Version& b) {
  if (auto c = a.major <=> b.major; std::is_neq(c)) return c;
  if (auto c = a.minor <=> b.minor; std::is_neq(c)) return c;
  if (auto c = a.patch <=> b.patch; std::is_neq(c)) return c;
  // A release ranks above every pre-release of the same numbers.
  if (a.pre.empty() && b.pre.empty()) return std::strong_ordering::equal;
  if (a.pre.empty()) return std::strong_ordering::greater;
  if (b.pre.empty()) return std::strong_ordering::less;
  for (std::size_t i = 0; i < a.pre.size() && i < b.pre.size(); ++i)
    if (auto c = compare_identifier(a.pre[i], b.pre[i]); std::is_neq(c)) return c;
  // When the shared identifiers are equal, the longer list ranks higher: 1.0.0-rc comes before
  // 1.0.0-rc.1.
  return a.pre.size() <=> b.pre.size();
}

bool is_update(const Version& offered, const Version& running) {
  // A run of 1.2.0 is not offered 1.3.0-rc.1, but a run of 1.3.0-rc.1 is offered both 1.3.0-rc.2
  // and 1.3.0. Equal or older versions are no update.
  if (offered.prerelease() && !running.prerelease()) return false;
  return compare(offered, running) == std::strong_ordering::greater;
}

}  // namespace zoplin::updater
