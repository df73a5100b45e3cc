// Calendar arithmetic on civil dates; the time zone enters only through util's local midnights.
#include "db/stats_calendar.hpp"

#include "util/time.hpp"

namespace zoplin::db::stats {

using namespace std::chrono;

// The length test comes first, so each index below is inside the text, and only plain digits pass:
// a sign or a blank gives nothing.
std::optional<Date> parse_date(std::string_view s) {
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return std::nullopt;
  int fields[3] = {0, 0, 0};
  const std::size_t starts[3] = {0, 5, 8}, lengths[3] = {4, 2, 2};
  for (int f = 0; f < 3; ++f) {
    for (std::size_t i = starts[f]; i < starts[f] + lengths[f]; ++i) {
      if (s[i] < '0' || s[i] > '9') return std::nullopt;
      fields[f] = fields[f] * 10 + (s[i] - '0');
    }
  }
  Date d{year{fields[0]}, month{static_cast<unsigned>(fields[1])},
         day{static_cast<unsigned>(fields[2])}};
  // Digits alone may still name no day: "2023-02-29" and month 13 end here.
  if (!d.ok()) return std::nullopt;
  return d;
}

Date local_date_of(util::SysTime t) {
  // local_date writes the date in exactly the form parse_date reads.
  return parse_date(util::local_date(t)).value_or(Date{floor<days>(t)});
}

// Goes through a day count, so months and years carry over: 2024-02-28 plus 2 is 2024-03-01. A
// negative n goes back.
Date add_days(Date d, int n) { return Date{sys_days{d} + days{n}}; }

Date monday_of(Date d) {
  // ISO counts Monday as 1 and Sunday as 7, so this is 0 to 6, and a Sunday goes back six days.
  unsigned since_monday = weekday{sys_days{d}}.iso_encoding() - 1;
  return add_days(d, -static_cast<int>(since_monday));
}

std::string day_bound(Date d) {
  return util::rfc3339_utc(util::local_midnight(static_cast<int>(d.year()),
                                                static_cast<int>(static_cast<unsigned>(d.month())),
                                                static_cast<int>(static_cast<unsigned>(d.day()))));
}

Streak walk_streak(const std::vector<Date>& newest_first, Date today) {
  Streak s;
  if (newest_first.empty()) return s;
  s.alive_today = newest_first.front() == today;
  Date current = today;
  if (!s.alive_today) {
    if (newest_first.front() != add_days(today, -1)) return s;
    current = add_days(today, -1);
  }
  for (const Date& d : newest_first) {
    // With today the 10th and dates 9, 8, 6, the walk starts at the 9th, counts 2 and stops at 6,
    // which is below the expected 7. A repeated date is above `current` by then and is passed
    // over.
    if (d == current) {
      ++s.days;
      current = add_days(current, -1);
    } else if (d < current) {
      break;
    }
  }
  return s;
}

}  // namespace zoplin::db::stats
