// Local calendar days for the statistics: today, the bounds of a day as stored-time text, the
// week from Monday, and the walk that measures a streak of days.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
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

}  // namespace zoplin::db::stats
