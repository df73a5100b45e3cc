// Timestamps as the store writes them (RFC 3339, UTC, "+00:00") and local calendar dates.
// Local dates go through the C library's time zone (TZ), since libstdc++ 12 has no zone database.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "util/clock.hpp"

namespace zoplin::util {

// "2026-12-16T06:06:15.123+00:00": 0, 3, 6 or 9 fraction digits, as many as the value needs.
std::string rfc3339_utc(SysTime t);

// The same instant written with the local offset of that moment ("…T00:00:00+09:00").
std::string rfc3339_local(SysTime t);

// Parses an RFC 3339 date-time; the offset ("Z" or "±HH:MM") is required. The separator may be
// "T", "t" or a space; any number of fraction digits is read (beyond 9 they are dropped).
std::optional<SysTime> parse_rfc3339(std::string_view text);

// The local calendar date "%Y-%m-%d" of an instant.
std::string local_date(SysTime t);

// The instant of local midnight starting the given local date (year, month 1-12, day 1-31, which
// may overflow and is normalised), correct across daylight-saving changes.
SysTime local_midnight(int year, int month, int day);

// The instant of the local midnight that starts the day of `t`, and of the next local day.
SysTime start_of_local_day(SysTime t);
SysTime start_of_next_local_day(SysTime t);

// Nanoseconds since the Unix epoch (0 for an instant before it).
unsigned long long unix_nanos(SysTime t);

}  // namespace zoplin::util
