// RFC 3339 formatting and parsing over std::chrono's civil calendar; local time via the C library.
#include "util/time.hpp"

#include <cctype>
#include <ctime>

#include <fmt/format.h>

namespace zoplin::util {
namespace {

using namespace std::chrono;

std::string fraction(long long nanos) {
  if (nanos == 0) return "";
  // Uses the shortest of three, six or nine digits that loses nothing: 500'000'000 becomes ".500"
  // and 1'500'000 becomes ".001500".
  if (nanos % 1'000'000 == 0) return fmt::format(".{:03}", nanos / 1'000'000);
  if (nanos % 1'000 == 0) return fmt::format(".{:06}", nanos / 1'000);
  return fmt::format(".{:09}", nanos);
}

// Prints `t` as it stands and appends `offset` as mere text, so the caller must have shifted `t`
// by that offset already.
std::string civil(SysTime t, std::string_view offset) {
  // floor rounds towards the past, which keeps the time of day non-negative before 1970: one
  // nanosecond before the epoch is 1969-12-31 at 23:59:59.999999999.
  auto day = floor<days>(t);
  year_month_day ymd{day};
  hh_mm_ss<nanoseconds> tod{t - day};
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}{}{}", static_cast<int>(ymd.year()),
                     static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                     tod.hours().count(), tod.minutes().count(), tod.seconds().count(),
                     fraction(tod.subseconds().count()), offset);
}

// Reads exactly n decimal digits at pos.
bool digits(std::string_view s, std::size_t pos, std::size_t n, int& out) {
  if (pos + n > s.size()) return false;
  int v = 0;
  for (std::size_t i = pos; i < pos + n; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    v = v * 10 + (s[i] - '0');
  }
  out = v;
  return true;
}

std::tm local_tm(SysTime t) {
  std::time_t secs = static_cast<std::time_t>(floor<seconds>(t).time_since_epoch().count());
  std::tm tm{};
  localtime_r(&secs, &tm);
  return tm;
}

}  // namespace

std::string rfc3339_utc(SysTime t) { return civil(t, "+00:00"); }

std::string rfc3339_local(SysTime t) {
  std::tm tm = local_tm(t);
  long off = tm.tm_gmtoff;
  char sign = off < 0 ? '-' : '+';
  // The sign is taken off before the division, since a remainder of a negative number would be
  // negative too: -12600 gives "-03:30".
  if (off < 0) off = -off;
  auto text = fmt::format("{}{:02}:{:02}", sign, off / 3600, (off % 3600) / 60);
  return civil(t + seconds(tm.tm_gmtoff), text);
}

std::optional<SysTime> parse_rfc3339(std::string_view s) {
  int y, mo, d, h, mi, sec;
  // The size test must come before the indexing of `s[4]` and the separators after it; digits()
  // checks its own bounds.
  if (!digits(s, 0, 4, y) || s.size() < 19 || s[4] != '-' || !digits(s, 5, 2, mo) || s[7] != '-' ||
      !digits(s, 8, 2, d))
    return std::nullopt;
  if (s[10] != 'T' && s[10] != 't' && s[10] != ' ') return std::nullopt;
  if (!digits(s, 11, 2, h) || s[13] != ':' || !digits(s, 14, 2, mi) || s[16] != ':' ||
      !digits(s, 17, 2, sec))
    return std::nullopt;
  std::size_t pos = 19;
  long long nanos = 0;
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    std::size_t start = pos;
    int scale = 0;
    while (pos < s.size() && std::isdigit(static_cast<unsigned char>(s[pos]))) {
      // Digits after the ninth are consumed but dropped, so the fraction is cut rather than
      // rounded and `nanos` stays below one second.
      if (scale < 9) {
        nanos = nanos * 10 + (s[pos] - '0');
        ++scale;
      }
      ++pos;
    }
    if (pos == start) return std::nullopt;
    // Scales a short fraction up to nanoseconds: ".5" leaves 5 with scale 1, and eight more steps
    // make 500'000'000.
    for (; scale < 9; ++scale) nanos *= 10;
  }
  if (pos >= s.size()) return std::nullopt;
  long offset = 0;
  if (s[pos] == 'Z' || s[pos] == 'z') {
    ++pos;
  } else if (s[pos] == '+' || s[pos] == '-') {
    int oh, om;
    if (!digits(s, pos + 1, 2, oh) || pos + 3 >= s.size() || s[pos + 3] != ':' ||
        !digits(s, pos + 4, 2, om) || oh > 23 || om > 59)
      return std::nullopt;
    offset = (oh * 3600L + om * 60L) * (s[pos] == '-' ? -1 : 1);
    pos += 6;
  } else {
    return std::nullopt;
  }
  if (pos != s.size()) return std::nullopt;
  year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
  // The digits were only counted until now; ok() turns away dates such as 30 February.
  if (!ymd.ok() || h > 23 || mi > 59 || sec > 60) return std::nullopt;
  if (sec == 60) sec = 59;  // a leap second reads as the last second of its minute
  SysTime t = sys_days{ymd} + hours{h} + minutes{mi} + seconds{sec} + nanoseconds{nanos};
  // Local time minus its offset is UTC: 00:30 on 1 January at +02:00 becomes 22:30 on 31 December.
  return t - seconds{offset};
}

std::string local_date(SysTime t) {
  std::tm tm = local_tm(t);
  return fmt::format("{:04}-{:02}-{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

SysTime local_midnight(int y, int m, int d) {
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = m - 1;
  tm.tm_mday = d;
  tm.tm_isdst = -1;  // let the C library decide whether summer time applies at that midnight
  // mktime also normalises `tm`, turning 32 January into 1 February, and fills in the offset; the
  // steps below need both.
  std::time_t secs = std::mktime(&tm);
  // When the clocks go back across midnight, midnight happens twice and the C library may pick
  // the second one; the day starts at the first, read with the offset in force a day earlier.
  std::tm before = local_tm(SysTime(seconds(secs - 86400)));
  // If the offset went from -4 h to -5 h, this is -18000 + 14400, so the candidate lies 3600 s
  // before `secs`.
  std::time_t first = secs + tm.tm_gmtoff - before.tm_gmtoff;
  if (first < secs) {
    // An earlier candidate need not be a midnight. When the clocks went back at 03:00 the day
    // before, it reads 23:00 of that day and is refused.
    std::tm check = local_tm(SysTime(seconds(first)));
    if (check.tm_hour == 0 && check.tm_min == 0 && check.tm_sec == 0 &&
        check.tm_mday == tm.tm_mday && check.tm_mon == tm.tm_mon && check.tm_year == tm.tm_year)
      secs = first;
  }
  return SysTime(seconds(secs));
}

SysTime start_of_local_day(SysTime t) {
  std::tm tm = local_tm(t);
  return local_midnight(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

SysTime start_of_next_local_day(SysTime t) {
  std::tm tm = local_tm(t);
  // Adding to the calendar day, not 24 hours, stays right on days of 23 or 25 hours; a day past
  // the month's end is carried over by mktime.
  return local_midnight(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday + 1);
}

unsigned long long unix_nanos(SysTime t) {
  long long n = t.time_since_epoch().count();
  // Times before the epoch become 0, as a plain cast would wrap them to huge values.
  return n < 0 ? 0ULL : static_cast<unsigned long long>(n);
}

}  // namespace zoplin::util
