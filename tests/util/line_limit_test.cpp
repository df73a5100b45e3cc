// The limit on a repeating line: one line an interval, the next counting what was held back.
#include "util/line_limit.hpp"

#include <gtest/gtest.h>

namespace zoplin::util {
namespace {

using namespace std::chrono_literals;

TEST(LineLimit, OneLineAnIntervalAndTheNextCountsTheHeldBack) {
  LineLimit limit(60s);
  const auto t0 = LineLimit::Clock::time_point{} + 1000s;
  EXPECT_EQ(limit.take(t0), 0);
  EXPECT_EQ(limit.take(t0 + 1s), std::nullopt);
  EXPECT_EQ(limit.take(t0 + 59s), std::nullopt);
  EXPECT_EQ(limit.take(t0 + 60s), 2);
  EXPECT_EQ(limit.take(t0 + 61s), std::nullopt);
  limit.reset();
  EXPECT_EQ(limit.take(t0 + 62s), 0);
}

}  // namespace
}  // namespace zoplin::util
