// A small tokenising reader for RFC 2822 dates; RFC 3339 goes to the shared time parser.
#include "generator/news/dates.hpp"

#include <array>
#include <cctype>
#include <chrono>

#include "util/text.hpp"
#include "util/time.hpp"

namespace zoplin::generator::news {
namespace {

using namespace std::chrono;

using util::text::iequals_ascii;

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

// The name's position in the list, by its first three letters or in full; -1 for none.
template <std::size_t N>
int name_index(std::string_view name, const std::array<std::string_view, N>& full) {
  for (std::size_t i = 0; i < N; ++i)
    if (iequals_ascii(name, full[i]) || iequals_ascii(name, full[i].substr(0, 3)))
      return static_cast<int>(i);
  return -1;
}

int month_number(std::string_view name) {
  static constexpr std::array<std::string_view, 12> kMonths = {
      "january", "february", "march",     "april",   "may",      "june",
      "july",    "august",   "september", "october", "november", "december"};
  return name_index(name, kMonths) + 1;
}

bool is_weekday(std::string_view name) {
  static constexpr std::array<std::string_view, 7> kDays = {
      "monday", "tuesday", "wednesday", "thursday", "friday", "saturday", "sunday"};
  return name_index(name, kDays) >= 0;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// "HH[:]MM" after a zone's sign, as seconds; a colon is how RFC 3339 writes it.
std::optional<long> numeric_zone(Cursor& c, long sign) {
  int v[4];
  for (int k = 0; k < 4; ++k) {
    if (k == 2 && c.pos < c.s.size() && c.s[c.pos] == ':') ++c.pos;
    if (c.pos >= c.s.size() || !is_digit(c.s[c.pos])) return std::nullopt;
    v[k] = c.s[c.pos++] - '0';
  }
  const int hh = v[0] * 10 + v[1], mm = v[2] * 10 + v[3];
  if (mm > 59) return std::nullopt;
  return sign * (hh * 3600L + mm * 60L);
}

// A comment "(…)" after the zone, as in "+0000 (UTC)"; true when there is none or it is closed.
bool skip_comment(Cursor& c) {
  if (!c.peek('(')) return true;
  const auto close = c.s.find(')', c.pos);
  if (close == std::string_view::npos) return false;
  c.pos = close + 1;
  return true;
}

// The instant of a calendar date and time of day at a zone offset, if all of it is valid.
std::optional<std::int64_t> instant(int y, int mo, int d, int h, int mi, int sec, long offset) {
  const year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)},
                           day{static_cast<unsigned>(d)}};
  if (!ymd.ok() || h > 23 || mi > 59 || sec > 60) return std::nullopt;
  if (sec == 60) sec = 59;  // a leap second reads as the last second of its minute
  const auto local = sys_days{ymd} + hours{h} + minutes{mi} + seconds{sec};
  return (local - seconds{offset}).time_since_epoch().count();
}

// The zone's offset east of UTC in seconds.
std::optional<long> zone_offset(Cursor& c) {
  c.skip_space();
  if (c.pos < c.s.size() && (c.s[c.pos] == '+' || c.s[c.pos] == '-')) {
    const long sign = c.s[c.pos++] == '-' ? -1 : 1;
    return numeric_zone(c, sign);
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
    if (iequals_ascii(name, z.name)) return z.hours * 3600L;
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
  if (!offset || !skip_comment(c) || !c.at_end()) return std::nullopt;
  return instant(y, mo, d, h, mi, sec, *offset);
}

std::optional<std::int64_t> parse_iso_date(std::string_view s) {
  Cursor c{s};
  // Exactly n digits, or from 1 to n with `loose`.
  const auto digits = [&](int n, int& out, bool loose = false) {
    out = 0;
    int k = 0;
    for (; k < n && c.pos < s.size() && is_digit(s[c.pos]); ++k, ++c.pos)
      out = out * 10 + (s[c.pos] - '0');
    return loose ? k > 0 : k == n;
  };
  const auto exact = [&](char ch) { return c.pos < s.size() && s[c.pos] == ch && ++c.pos; };
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0;
  // "YYYY-MM-DD", or "YYYY/M/D" as some publishers write it.
  if (!digits(4, y)) return std::nullopt;
  const bool slashes = c.pos < s.size() && s[c.pos] == '/';
  const char sep = slashes ? '/' : '-';
  if (!exact(sep) || !digits(2, mo, slashes) || !exact(sep) || !digits(2, d, slashes))
    return std::nullopt;
  // A date alone is its midnight in UTC.
  if (c.pos == s.size()) return instant(y, mo, d, 0, 0, 0, 0);
  if (!exact('T') && !exact('t') && !exact(' ')) return std::nullopt;
  if (!digits(2, h) || !exact(':') || !digits(2, mi)) return std::nullopt;
  if (exact(':')) {
    if (!digits(2, sec)) return std::nullopt;
    if (exact('.')) {
      const auto fraction = c.pos;
      while (c.pos < s.size() && is_digit(s[c.pos])) ++c.pos;
      if (c.pos == fraction) return std::nullopt;
    }
  }
  // A time without a zone is read as UTC: reading it as no date would let an item of any age pass
  // as news, and the zone a publisher meant is at most a day off.
  if (c.pos == s.size()) return instant(y, mo, d, h, mi, sec, 0);
  exact(' ');
  std::optional<long> offset;
  if (exact('Z') || exact('z')) {
    offset = 0;
  } else if (exact('+')) {
    offset = numeric_zone(c, 1);
  } else if (exact('-')) {
    offset = numeric_zone(c, -1);
  }
  if (!offset || c.pos != s.size()) return std::nullopt;
  return instant(y, mo, d, h, mi, sec, *offset);
}

std::optional<std::int64_t> parse_feed_date(std::string_view text) {
  if (auto t = parse_rfc2822(text)) return t;
  if (auto t = util::parse_rfc3339(text)) return floor<seconds>(t->time_since_epoch()).count();
  return parse_iso_date(text);
}

}  // namespace zoplin::generator::news
