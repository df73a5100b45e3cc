// The date forms real feeds write, and the ones that must not parse.
#include "generator/news/dates.hpp"

#include <gtest/gtest.h>

namespace zoplin::generator::news {
namespace {

// Feeds date strings to parse_feed_date and compares the result with a Unix time in seconds, or
// with nullopt where the string must be refused. A row pairs one string with its expected value, a
// single parameterised test does the comparison, and two instantiations supply the rows, one per
// family of formats. Many rows spell the same instant, kBase, in different ways, so a misread
// field or zone shows up as a difference in seconds.
constexpr std::int64_t kBase = 1'797'330'600;  // 2026-12-15T10:30:00Z

struct DateCase {
  const char* text;
  // nullopt means the whole string is refused. It has to stay distinct from a negative number,
  // because -1 is a valid result: the last second of 1969.
  std::optional<std::int64_t> want;
};

// Adds no state; it only gives TEST_P and the two instantiations a common name, so a row added to
// either list runs through the same check.
class FeedDate : public ::testing::TestWithParam<DateCase> {};

TEST_P(FeedDate, Reads) { EXPECT_EQ(parse_feed_date(GetParam().text), GetParam().want); }

// Local time minus offset gives UTC: 12:00 at +0130 is 10:30, and 05:30 EST is 10:30 because EST
// is five hours behind. Short years are completed, 26 to 2026 and 126 as 1900 + 126. Second 60
// counts as 59, hence -1 and not 0. The weekday must be a known name but is not checked against
// the date: 5 Dec 2026 is a Saturday, yet its row with "Tue" parses. A bracketed comment may
// follow a zone but cannot replace one.
INSTANTIATE_TEST_SUITE_P(
    Rfc2822, FeedDate,
    ::testing::Values(DateCase{"Tue, 15 Dec 2026 10:30:00 GMT", kBase},
                      DateCase{"Tue, 15 Dec 2026 10:30:00 +0000", kBase},
                      DateCase{"15 Dec 2026 10:30:00 UT", kBase},        // no weekday
                      DateCase{"Tue, 15 Dec 2026 10:30 GMT", kBase},     // no seconds
                      DateCase{"tue, 15 dec 2026 10:30:00 gmt", kBase},  // any case
                      DateCase{"Tue,  5 Dec 2026 10:30:00 Z", kBase - 10 * 86400},
                      DateCase{"Tue, 15 Dec 2026 05:30:00 EST", kBase},
                      DateCase{"Tue, 15 Dec 2026 06:30:00 EDT", kBase},
                      DateCase{"Tue, 15 Dec 2026 02:30:00 PST", kBase},
                      DateCase{"Tue, 15 Dec 2026 03:30:00 MST", kBase},
                      DateCase{"Tue, 15 Dec 2026 04:30:00 CST", kBase},
                      DateCase{"Tue, 15 Dec 2026 12:00:00 +0130", kBase},
                      DateCase{"Tue, 15 Dec 2026 10:30:00 A", kBase},       // military: UTC
                      DateCase{"Tue, 15 Dec 26 10:30:00 GMT", kBase},       // two-digit year
                      DateCase{"Tue, 15 Dec 126 10:30:00 GMT", kBase},      // three-digit year
                      DateCase{"Wed, 31 Dec 1969 23:59:60 GMT", -1},        // leap second
                      DateCase{"Tue, 15 Dec 2026 10:30:00", std::nullopt},  // no zone
                      DateCase{"Tue, 15 Dec 2026 10:30:00 CET", std::nullopt},
                      DateCase{"Tue, 15 Dec 2026 10:30:00 J", std::nullopt},
                      DateCase{"Tue, 31 Feb 2026 10:30:00 GMT", std::nullopt},
                      DateCase{"Tue, 15 Dec 2026 24:00:00 GMT", std::nullopt},
                      DateCase{"Tue, 15 Dec 2026 10:30:00 +0060", std::nullopt},
                      DateCase{"Tue, 15 Foo 2026 10:30:00 GMT", std::nullopt},
                      DateCase{"Someday, 15 Dec 2026 10:30:00 GMT", std::nullopt},
                      DateCase{"Tue, 15 Dec 2026 10:30:00 GMT trailing", std::nullopt},
                      DateCase{"Tue, 15 Dec 2026 10:30:00 +00", std::nullopt},
                      // As publishers write them: full names, a colon in the zone, a comment.
                      DateCase{"Tuesday, 15 December 2026 10:30:00 GMT", kBase},
                      DateCase{"Tue, 15 Dec 2026 12:30:00 +02:00", kBase},
                      DateCase{"Tue, 15 Dec 2026 10:30:00 +0000 (UTC)", kBase},
                      DateCase{"Tue, 15 Dec 2026 10:30:00 (UTC)", std::nullopt},
                      DateCase{"Tue, 15 Dec 2026 10:30:00 +0000 (UTC", std::nullopt},
                      DateCase{"Tues, 15 Dec 2026 10:30:00 GMT", std::nullopt},
                      DateCase{"Tue, 15 Decem 2026 10:30:00 GMT", std::nullopt},
                      DateCase{"Tue, 15 Dec 2026 10:30:00 +02:0", std::nullopt}));

// Midnight is kBase - 37800, as 10:30 is 37,800 seconds into the day. One-digit months and days
// are read only with slashes, so "2026-1-15" fails where "2020/1/10" passes. Fractions are
// dropped, but a point needs a digit after it. One blank may stand for the "T", two may not.
INSTANTIATE_TEST_SUITE_P(
    Rfc3339, FeedDate,
    ::testing::Values(
        DateCase{"2026-12-15T10:30:00Z", kBase}, DateCase{"2026-12-15T10:30:00.250Z", kBase},
        DateCase{"2026-12-15T05:30:00-05:00", kBase}, DateCase{"", std::nullopt},
        // A date alone is its midnight in UTC, a time without a zone UTC, also written with
        // slashes and one-digit months and days (dc:date as some publishers fill it).
        DateCase{"2026-12-15", kBase - 37800}, DateCase{"2019-08-27", 1'566'864'000},
        DateCase{"2026-12-15T10:30:00", kBase}, DateCase{"2026-12-15 10:30", kBase},
        DateCase{"2020/1/10 14:33:00", 1'578'666'780}, DateCase{"2026/12/15", kBase - 37800},
        DateCase{"2026-1-15", std::nullopt}, DateCase{"2026/12/15 10:30:00Z", kBase},
        DateCase{"2026-02-30", std::nullopt}, DateCase{"2026/13/1 10:30", std::nullopt},
        DateCase{"2026-12-15T", std::nullopt}, DateCase{"2026/1/", std::nullopt},
        // Without seconds, with a blank, a zone without colon.
        DateCase{"2026-12-15T10:30Z", kBase}, DateCase{"2026-12-15 02:30:00 -0800", kBase},
        DateCase{"2026-12-15 10:30:00Z", kBase}, DateCase{"2026-12-15t12:30+02:00", kBase},
        DateCase{"2026-12-15 10:30:00.5 +00:00", kBase},
        DateCase{"2026-12-15  10:30Z", std::nullopt},
        DateCase{"2026-12-15T10:30:00. Z", std::nullopt},
        DateCase{"2026-02-30T10:30Z", std::nullopt},
        DateCase{"2026-12-15T10:30Z extra", std::nullopt}));

}  // namespace
}  // namespace zoplin::generator::news
