// Dates of feed entries: RFC 2822 (RSS) and RFC 3339 (Atom), both read leniently the way real
// feeds write them.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace zoplin::generator::news {

// "[Day,] D Mon YYYY HH:MM[:SS] zone [(comment)]" in Unix seconds. The weekday and the seconds
// may be missing, day and month names are abbreviated or in full, day, month and zone names are
// read without regard to case, two- and three-digit years are read as the obsolete syntax says
// (49 is 2049, 50 is 1950, 103 is 2003), and the zone is "±HHMM" or "±HH:MM", a named zone (UT,
// UTC, GMT, Z, EST, EDT, CST, CDT, MST, MDT, PST, PDT) or a military letter, which counts as UTC
// since its sign was never used consistently. The weekday is not checked against the date.
std::optional<std::int64_t> parse_rfc2822(std::string_view text);

// "YYYY-MM-DD", "T" or a blank, "HH:MM[:SS[.fraction]]", maybe a blank, then "Z" or "±HH[:]MM":
// RFC 3339 with the seconds optional and the forms publishers write beside it: the date may be
// written "YYYY/M/D", a date alone is its midnight in UTC, and a time without a zone is UTC.
std::optional<std::int64_t> parse_iso_date(std::string_view text);

// The date text of a feed entry (trimmed by the caller) as RFC 2822, else RFC 3339, else the
// looser ISO form, in Unix seconds.
std::optional<std::int64_t> parse_feed_date(std::string_view text);

}  // namespace zoplin::generator::news
