// Local calendar days for the statistics: today, the bounds of a day as stored-time text, the
// week from Monday, and the walk that measures a streak of days.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/clock.hpp"

namespace zoplin::db::stats {

using Date = std::chrono::year_month_day;

// A date written "%Y-%m-%d"; nothing for any other text or an impossible date.
std::optional<Date> parse_date(std::string_view text);

// The local calendar date of an instant.
Date local_date_of(util::SysTime t);

Date add_days(Date d, int n);

// The Monday of the week (Monday to Sunday) holding d.
Date monday_of(Date d);

// The instant the local day d starts, as RFC 3339 UTC text comparable with stored times.
std::string day_bound(Date d);

struct Streak {
  std::int64_t days = 0;
  bool alive_today = false;
};

// Consecutive days ending today or yesterday, from distinct dates sorted newest first.
Streak walk_streak(const std::vector<Date>& newest_first, Date today);

// The first whole second whose local date is d or later. Unlike day_bound this is exact also
// when the clocks jump over midnight; it relies on local dates never running backwards.
util::SysTime first_instant_of(Date d);

// The local days a streak can reach, marked from completion times in any order: a streak ends
// today or yesterday and counts at most 730 days, so only today + 1 back to today - 730 matter.
// Saves converting each completion to a local date: an instant finds its day among the days'
// first instants.
class StreakDays {
 public:
  explicit StreakDays(Date today);

  // A completion at t, read to the millisecond (rounded) as the store's date functions read it.
  void add(util::SysTime t);
  // A completion on local date d.
  void add(Date d);

  Streak walk() const;

  // The first instants of the days today - 730 … today + 1, ascending.
  std::span<const util::SysTime> day_starts() const { return starts_; }

 private:
  Date today_;
  std::vector<util::SysTime> starts_;  // first instants of today - 730 … today + 1, ascending
  std::vector<bool> marked_;           // one per day today - 730 … today
  bool later_ = false;                 // a completion after today
};

}  // namespace zoplin::db::stats
