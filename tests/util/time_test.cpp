// Time: RFC 3339 texts, local dates and midnights across daylight-saving changes.
#include "util/time.hpp"

#include <stdlib.h>
#include <time.h>

#include <gtest/gtest.h>

namespace zoplin::util {
namespace {

using namespace std::chrono;

// Checks conversions between instants, RFC 3339 text and local calendar days. The UTC cases share
// one base second, 1797401175, or 2026-12-16T06:06:15Z, and vary the fraction or the offset. The
// local cases first set the process-wide TZ through a fixture that unsets it after each test, then
// compare midnights as instants or as text with an offset.
SysTime at(long long secs, long long nanos = 0) {
  return SysTime(seconds(secs) + nanoseconds(nanos));
}

TEST(Rfc3339, FormatsUtcWithAsManyFractionDigitsAsNeeded) {
  struct Case {
    long long nanos;
    const char* want;
  } cases[] = {
      {0, "2026-12-16T06:06:15+00:00"},
      {123'000'000, "2026-12-16T06:06:15.123+00:00"},
      {123'456'000, "2026-12-16T06:06:15.123456+00:00"},
      {123'456'789, "2026-12-16T06:06:15.123456789+00:00"},
      {1, "2026-12-16T06:06:15.000000001+00:00"},
  };
  // The fraction grows in steps of three digits: none, 3, 6 or 9. A single nanosecond therefore
  // needs all nine.
  for (const auto& c : cases) EXPECT_EQ(rfc3339_utc(at(1797401175, c.nanos)), c.want);
}

TEST(Rfc3339, ParsesOffsetsAndRejectsTextWithoutOne) {
  auto base = at(1797401175);
  struct Case {
    const char* text;
    std::optional<SysTime> want;
  } cases[] = {
      {"2026-12-16T06:06:15+00:00", base},
      {"2026-12-16T06:06:15Z", base},
      {"2026-12-16t06:06:15z", base},
      {"2026-12-16 06:06:15Z", base},
      {"2026-12-16T15:06:15+09:00", base},
      {"2026-12-15T22:06:15-08:00", base},
      {"2026-12-16T06:06:15.5Z", base + milliseconds(500)},
      {"2026-12-16T06:06:15.1234567891Z", base + nanoseconds(123456789)},
      {"2026-12-16T06:06:15", std::nullopt},
      {"2026-12-16T06:06:15+0900", std::nullopt},
      {"2026-02-30T06:06:15Z", std::nullopt},
      {"2026-12-16T24:00:00Z", std::nullopt},
      {"2026-12-16T06:06:15.Z", std::nullopt},
      {"2026-12-16T06:06:15Z ", std::nullopt},
      {"", std::nullopt},
  };
  // Offsets are subtracted: 15:06:15+09:00 and 22:06:15-08:00 the day before are both the base.
  // Digits past the ninth are dropped, not rounded.
  for (const auto& c : cases) EXPECT_EQ(parse_rfc3339(c.text), c.want) << c.text;
}

TEST(Rfc3339, RoundTripsWhatItWrites) {
  for (long long n : {0LL, 7'000'000LL, 7'000LL, 7LL}) {
    auto t = at(1797401175, n);
    EXPECT_EQ(parse_rfc3339(rfc3339_utc(t)), t);
  }
}

class LocalTime : public ::testing::Test {
 protected:
  // Overwrites an earlier value, so one test can switch zones; tzset makes the C library read it
  // again.
  void use_tz(const char* tz) {
    ::setenv("TZ", tz, 1);
    ::tzset();
  }
  void TearDown() override {
    ::unsetenv("TZ");
    ::tzset();
  }
};

TEST_F(LocalTime, DatesAndMidnightsFollowTheZone) {
  // POSIX TZ offsets count westward, so -9 means nine hours ahead of UTC.
  use_tz("JST-9");
  // 2026-12-16T20:00:00Z is already the 17th in Tokyo.
  auto t = *parse_rfc3339("2026-12-16T20:00:00Z");
  EXPECT_EQ(local_date(t), "2026-12-17");
  EXPECT_EQ(rfc3339_utc(start_of_local_day(t)), "2026-12-16T15:00:00+00:00");
  EXPECT_EQ(rfc3339_local(start_of_next_local_day(t)), "2026-12-18T00:00:00+09:00");
}

TEST_F(LocalTime, MidnightsAcrossDaylightSavingChanges) {
  use_tz("CET-1CEST,M3.5.0,M10.5.0/3");
  // Summer time starts 2026-03-29: that day is 23 hours long, 2026-10-25 is 25 hours long.
  EXPECT_EQ(local_midnight(2026, 3, 30) - local_midnight(2026, 3, 29), hours(23));
  EXPECT_EQ(local_midnight(2026, 10, 26) - local_midnight(2026, 10, 25), hours(25));
  EXPECT_EQ(rfc3339_local(local_midnight(2026, 7, 1)), "2026-07-01T00:00:00+02:00");
  // Day 32 of December rolls over into January, and the year with it.
  EXPECT_EQ(rfc3339_local(local_midnight(2026, 12, 32)), "2027-01-01T00:00:00+01:00");
}

TEST_F(LocalTime, MidnightThatIsSkippedOrRepeated) {
  // Summer time starting at midnight: the day begins at 01:00, the first instant it has.
  use_tz("<-03>3<-02>,M10.1.0/0,M2.3.0/0");
  // Midnight at the old offset, -03, is 03:00Z, the very instant clocks jump to 01:00.
  EXPECT_EQ(rfc3339_utc(local_midnight(2026, 10, 4)), "2026-10-04T03:00:00+00:00");
  // Summer time ending at 01:00, back to 00:00: midnight happens twice; the day begins at the
  // first.
  use_tz("<-03>3<-02>,M10.1.0/0,M2.3.0/1");
  // The first midnight is still at -02, so 02:00Z; the second comes an hour later. The next day
  // starts at -03, which makes this one 25 hours long.
  EXPECT_EQ(rfc3339_utc(local_midnight(2026, 2, 15)), "2026-02-15T02:00:00+00:00");
  EXPECT_EQ(rfc3339_utc(local_midnight(2026, 2, 16)), "2026-02-16T03:00:00+00:00");
}

}  // namespace
}  // namespace zoplin::util
