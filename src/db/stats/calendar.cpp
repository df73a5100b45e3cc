// Calendar arithmetic on civil dates; the time zone enters only through util's local midnights.
#include "db/stats/calendar.hpp"

#include <algorithm>

#include "util/time.hpp"

namespace zoplin::db::stats {

using namespace std::chrono;

// Converts between instants, local dates and stored-time text, and measures streaks. Dates go
// through sys_days for arithmetic, and local_date_of reads util's date text back through
// parse_date. StreakDays builds a table of day starts with first_instant_of, marks days as
// completions are added, and its walk turns the marks into the newest-first list that walk_streak
// counts.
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
  // Digits alone are not enough: 2024-02-30 gets this far and is refused here.
  if (!d.ok()) return std::nullopt;
  return d;
}

Date local_date_of(util::SysTime t) {
  // local_date writes the date in exactly the form parse_date reads.
  return parse_date(util::local_date(t)).value_or(Date{floor<days>(t)});
}

// Counting in sys_days carries over month and year ends: 2024-02-28 plus 2 is 2024-03-01.
Date add_days(Date d, int n) { return Date{sys_days{d} + days{n}}; }

Date monday_of(Date d) {
  // The ISO encoding runs from 1 for Monday to 7 for Sunday, so a Sunday goes back six days.
  unsigned since_monday = weekday{sys_days{d}}.iso_encoding() - 1;
  return add_days(d, -static_cast<int>(since_monday));
}

std::string day_bound(Date d) {
  return util::rfc3339_utc(util::local_midnight(static_cast<int>(d.year()),
                                                static_cast<int>(static_cast<unsigned>(d.month())),
                                                static_cast<int>(static_cast<unsigned>(d.day()))));
}

// With today the 10th and dates 9, 8, 6, counting starts at the 9th, reaches 2 and stops at the
// 6th because the 7th is missing; alive_today is false. A first date later than today gives 0
// days.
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
    if (d == current) {
      ++s.days;
      current = add_days(current, -1);
    } else if (d < current) {
      break;
    }
  }
  return s;
}

namespace {

constexpr int kReach = 730;  // the most days a streak counts

}  // namespace

util::SysTime first_instant_of(Date d) {
  util::SysTime guess = floor<seconds>(util::SysTime(
      util::local_midnight(static_cast<int>(d.year()), static_cast<int>(unsigned{d.month()}),
                           static_cast<int>(unsigned{d.day()}))));
  auto reached = [d](util::SysTime t) { return local_date_of(t) >= d; };
  if (reached(guess) && !reached(guess - seconds{1})) return guess;
  // Midnight fell in a clock jump: search the second the date changes, within two days.
  util::SysTime before = guess - hours{48}, after = guess + hours{48};
  // Throughout the search, before lies ahead of the date change and after at or past it, so after
  // ends on the first second of d.
  while (after - before > seconds{1}) {
    util::SysTime mid = before + floor<seconds>((after - before) / 2);
    (reached(mid) ? after : before) = mid;
  }
  return after;
}

StreakDays::StreakDays(Date today) : today_(today), marked_(kReach + 1, false) {
  starts_.reserve(kReach + 2);
  for (int i = -kReach; i <= 1; ++i) starts_.push_back(first_instant_of(add_days(today, i)));
}

void StreakDays::add(util::SysTime t) {
  // Rounding can move a completion into the next day: 23:59:59.9996 counts as midnight.
  t = floor<milliseconds>(t + microseconds{500});
  if (t >= starts_.back()) {
    later_ = true;
  } else if (t >= starts_.front()) {
    // upper_bound finds the first start after t, so the day is the one before it, and an instant
    // equal to a start belongs to that day. The checks above keep the index within 0 to 730.
    auto day = std::upper_bound(starts_.begin(), starts_.end(), t) - starts_.begin() - 1;
    marked_[static_cast<std::size_t>(day)] = true;
  }
}

void StreakDays::add(Date d) {
  auto back = (sys_days{today_} - sys_days{d}).count();
  if (back < 0)
    later_ = true;
  else if (back <= kReach)
    marked_[static_cast<std::size_t>(kReach - back)] = true;
}

Streak StreakDays::walk() const {
  // The marked days newest first, at most 730 of them, as the walk reads them.
  std::vector<Date> newest_first;
  // One entry stands for all later days; at the front of the list it makes walk_streak return 0
  // days.
  if (later_) newest_first.push_back(add_days(today_, 1));
  for (int i = kReach; i >= 0 && newest_first.size() < std::size_t{kReach}; --i)
    if (marked_[static_cast<std::size_t>(i)]) newest_first.push_back(add_days(today_, i - kReach));
  return walk_streak(newest_first, today_);
}

}  // namespace zoplin::db::stats
