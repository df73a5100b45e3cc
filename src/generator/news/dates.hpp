// Dates of feed entries: RFC 2822 (RSS) read leniently the way real feeds write it, RFC 3339
// (Atom).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace zoplin::generator::news {

// "[Day,] D Mon YYYY HH:MM[:SS] zone" in Unix seconds. The weekday and the seconds may be missing,
// day, month and zone names are read without regard to case, two- and three-digit years are read
// as the obsolete syntax says (49 is 2049, 50 is 1950, 103 is 2003), and the zone is "±HHMM", a
// named zone (UT, UTC, GMT, Z, EST, EDT, CST, CDT, MST, MDT, PST, PDT) or a military letter, which
// counts as UTC since its sign was never used consistently. The weekday is not checked against
// the date.
std::optional<std::int64_t> parse_rfc2822(std::string_view text);

// The date text of a feed entry (trimmed by the caller) as RFC 2822, else RFC 3339, in Unix
// seconds.
std::optional<std::int64_t> parse_feed_date(std::string_view text);

}  // namespace zoplin::generator::news
