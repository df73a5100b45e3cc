// A small tokenising reader for RFC 2822 dates; RFC 3339 goes to the shared time parser.
#include "generator/news/dates.hpp"

#include <array>
#include <cctype>
#include <chrono>

#include "util/time.hpp"

namespace zoplin::generator::news {
namespace {

using namespace std::chrono;

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool ieq(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

// A cursor over the date text; every reader skips the folding white space before its token.
struct Cursor {
  std::string_view s;
  std::size_t pos = 0;

  void skip_space() {
    while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\t' || s[pos] == '\r' || s[pos] == '\n'))
      ++pos;
  }
  bool at_end() {
    skip_space();
    return pos == s.size();
  }
  // 1 to max_digits decimal digits; the count read is returned through `count`.
  bool number(int max_digits, int& out, int* count = nullptr) {
    skip_space();
    int v = 0, n = 0;
    while (pos < s.size() && n < max_digits && std::isdigit(static_cast<unsigned char>(s[pos]))) {
      v = v * 10 + (s[pos++] - '0');
      ++n;
    }
    if (n == 0 || (pos < s.size() && std::isdigit(static_cast<unsigned char>(s[pos]))))
      return false;
    out = v;
    if (count) *count = n;
    return true;
  }
  std::string_view word() {
    skip_space();
    std::size_t start = pos;
    while (pos < s.size() && std::isalpha(static_cast<unsigned char>(s[pos]))) ++pos;
    return s.substr(start, pos - start);
  }
  bool literal(char c) {
    skip_space();
    if (pos < s.size() && s[pos] == c) {
      ++pos;
      return true;
    }
    return false;
  }
  bool peek(char c) {
    skip_space();
    return pos < s.size() && s[pos] == c;
  }
};

int month_number(std::string_view name) {
  static constexpr std::array<std::string_view, 12> kMonths = {
      "jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};
  for (std::size_t i = 0; i < kMonths.size(); ++i)
    if (ieq(name, kMonths[i])) return static_cast<int>(i) + 1;
  return 0;
}

bool is_weekday(std::string_view name) {
  static constexpr std::array<std::string_view, 7> kDays = {"mon", "tue", "wed", "thu",
                                                            "fri", "sat", "sun"};
  for (auto d : kDays)
    if (ieq(name, d)) return true;
  return false;
}

// The zone's offset east of UTC in seconds.
std::optional<long> zone_offset(Cursor& c) {
  c.skip_space();
  if (c.pos < c.s.size() && (c.s[c.pos] == '+' || c.s[c.pos] == '-')) {
    const long sign = c.s[c.pos++] == '-' ? -1 : 1;
    if (c.pos + 4 > c.s.size()) return std::nullopt;
    int v[4];
    for (int i = 0; i < 4; ++i) {
      char ch = c.s[c.pos + static_cast<std::size_t>(i)];
      if (!std::isdigit(static_cast<unsigned char>(ch))) return std::nullopt;
      v[i] = ch - '0';
    }
    c.pos += 4;
    const int hh = v[0] * 10 + v[1], mm = v[2] * 10 + v[3];
    if (mm > 59) return std::nullopt;
    return sign * (hh * 3600L + mm * 60L);
  }
  const std::string_view name = c.word();
  struct Named {
    std::string_view name;
    int hours;
  };
  static constexpr std::array<Named, 12> kNamed = {{{"UT", 0},
                                                    {"UTC", 0},
                                                    {"GMT", 0},
                                                    {"Z", 0},
                                                    {"EST", -5},
                                                    {"EDT", -4},
                                                    {"CST", -6},
                                                    {"CDT", -5},
                                                    {"MST", -7},
                                                    {"MDT", -6},
                                                    {"PST", -8},
                                                    {"PDT", -7}}};
  for (const auto& z : kNamed)
    if (ieq(name, z.name)) return z.hours * 3600L;
  if (name.size() == 1 && name != "j" && name != "J") return 0L;  // military zones
  return std::nullopt;
}

}  // namespace

std::optional<std::int64_t> parse_rfc2822(std::string_view text) {
  Cursor c{text};
  // An optional weekday, with or without its comma.
  const std::size_t start = c.pos;
  if (std::string_view w = c.word(); !w.empty()) {
    if (!is_weekday(w)) return std::nullopt;
    c.literal(',');
  } else {
    c.pos = start;
  }
  int d = 0, y = 0, h = 0, mi = 0, sec = 0, year_digits = 0;
  if (!c.number(2, d)) return std::nullopt;
  const int mo = month_number(c.word());
  if (mo == 0 || !c.number(4, y, &year_digits) || year_digits < 2) return std::nullopt;
  if (year_digits == 2) y += y < 50 ? 2000 : 1900;
  if (year_digits == 3) y += 1900;
  if (!c.number(2, h) || !c.literal(':') || !c.number(2, mi)) return std::nullopt;
  if (c.peek(':') && (!c.literal(':') || !c.number(2, sec))) return std::nullopt;
  const auto offset = zone_offset(c);
  if (!offset || !c.at_end()) return std::nullopt;

  const year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)},
                           day{static_cast<unsigned>(d)}};
  if (!ymd.ok() || h > 23 || mi > 59 || sec > 60) return std::nullopt;
  if (sec == 60) sec = 59;  // a leap second reads as the last second of its minute
  const auto local = sys_days{ymd} + hours{h} + minutes{mi} + seconds{sec};
  return (local - seconds{*offset}).time_since_epoch().count();
}

std::optional<std::int64_t> parse_feed_date(std::string_view text) {
  if (auto t = parse_rfc2822(text)) return t;
  if (auto t = util::parse_rfc3339(text)) return floor<seconds>(t->time_since_epoch()).count();
  return std::nullopt;
}

}  // namespace zoplin::generator::news
