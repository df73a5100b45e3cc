// Virtual-time timers: order, nested timers, cancels and elapsing.
#include "runtime/manual_timers.hpp"

#include <stdexcept>

#include <gtest/gtest.h>

#include "support/test_env.hpp"

namespace zoplin::runtime {
namespace {

using namespace std::chrono_literals;

// Sets timers on a ManualTimers, moves its virtual time and checks which callbacks ran and when.
// advance moves time and runs what falls due on the way, fire takes the due timers but leaves
// their callbacks to run_fired, and elapse moves time alone. No test here waits for real time.
TEST(ManualTimers, FiresInDueOrderAtTheirDueTimesAndTiesInSetOrder) {
  util::ManualClock clock(util::SysTime{});
  ManualTimers timers(&clock);
  std::vector<std::pair<std::string, Duration>> fired;
  auto note = [&](const std::string& what) {
    // The label is copied because the callback outlives the call to note; the list and the timers
    // are shared by reference.
    return [&, what] { fired.emplace_back(what, timers.now()); };
  };
  timers.after(3s, "c", note("c"));
  timers.after(1s, "a", note("a"));
  timers.after(3s, "d", note("d"));
  timers.after(2s, "b", note("b"));
  timers.after(10s, "late", note("late"));

  timers.advance(999ms);
  EXPECT_TRUE(fired.empty());
  // 999 ms + 2001 ms is exactly 3 s, so this also checks that a timer fires at its due time and
  // not only after it.
  timers.advance(2001ms);
  using F = std::vector<std::pair<std::string, Duration>>;
  EXPECT_EQ(fired, (F{{"a", 1s}, {"b", 2s}, {"c", 3s}, {"d", 3s}}));
  EXPECT_EQ(timers.now(), 3s);
  // The clock given to the constructor moves along with the timers.
  EXPECT_EQ(clock.now().time_since_epoch(), 3s);
  EXPECT_EQ(timers.pending(), 1u);
}

TEST(ManualTimers, TimersSetByCallbacksFireWithinTheSameAdvance) {
  ManualTimers timers;
  std::vector<Duration> at;
  std::function<void()> tick = [&] {
    at.push_back(timers.now());
    // The runs at 0 s, 2 s and 4 s each set the next; the one due at 6 s lies past the 5 s reached
    // here and stays pending.
    if (at.size() < 5) timers.after(2s, "tick", tick);
  };
  timers.after(0s, "tick", tick);
  timers.advance(5s);
  EXPECT_EQ(at, (std::vector<Duration>{0s, 2s, 4s}));
  timers.advance(999ms);
  EXPECT_EQ(at.size(), 3u);
  timers.advance(1ms);
  EXPECT_EQ(at, (std::vector<Duration>{0s, 2s, 4s, 6s}));
}

TEST(ManualTimers, CancelStopsOnlyATimerThatHasNotFired) {
  ManualTimers timers;
  int runs = 0;
  auto before = timers.after(1s, "t", [&] { ++runs; });
  EXPECT_TRUE(before->cancel());
  EXPECT_FALSE(before->cancel());

  // Fired but not yet run, like a real timer whose callback waits for a thread: too late.
  auto fired = timers.after(2s, "t", [&] { ++runs; });
  timers.fire(2s);
  EXPECT_EQ(runs, 0);
  EXPECT_FALSE(fired->cancel());
  EXPECT_EQ(timers.run_fired(), 1u);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(timers.pending(), 0u);
}

TEST(ManualTimers, ElapseMovesTimeWithoutFiring) {
  ManualTimers timers;
  int runs = 0;
  timers.after(1s, "t", [&] { ++runs; });
  timers.elapse(5s);
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(timers.now(), 5s);
  // Moving by nothing still runs what is overdue: the timer was due at 1 s and the time is 5 s.
  timers.advance(0s);
  EXPECT_EQ(runs, 1);
}

TEST(ManualTimers, ACallbackThatThrowsIsLoggedAndTheOthersStillRun) {
  test::LogCapture logs;
  ManualTimers timers;
  int runs = 0;
  timers.after(1s, "broken", [] { throw std::runtime_error("boom"); });
  timers.after(1s, "fine", [&] { ++runs; });
  timers.advance(1s);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(logs.errors(), std::vector<std::string>{"[zoplin][runtime] task broken failed: boom"});
}

}  // namespace
}  // namespace zoplin::runtime
