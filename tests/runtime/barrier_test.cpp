// The exception barrier around tasks.
#include "runtime/barrier.hpp"

#include <stdexcept>

#include <gtest/gtest.h>

#include "support/test_env.hpp"

namespace zoplin::runtime {
namespace {

// Passes run_guarded a quiet task, one that throws a std::runtime_error and one that throws an
// int, and compares the errors logged for each. An exception that got past run_guarded would fail
// the test.
TEST(RunGuarded, LogsWhatATaskThrowsAndReturns) {
  struct Case {
    std::function<void()> fn;
    std::vector<std::string> want;
  } cases[] = {
      {[] {}, {}},
      {[] { throw std::runtime_error("disk gone"); },
       {"[zoplin][runtime] task refill failed: disk gone"}},
      {[] { throw 42; }, {"[zoplin][runtime] task refill failed: unknown exception"}},
  };
  for (const auto& c : cases) {
    test::LogCapture logs;
    run_guarded("refill", c.fn);
    EXPECT_EQ(logs.errors(), c.want);
    // The report belongs among the errors alone, so lines() stays empty even in the throwing
    // cases.
    EXPECT_TRUE(logs.lines().empty());
  }
}

}  // namespace
}  // namespace zoplin::runtime
