// Periodic tasks: the schedule, the first delay, throwing passes and stop.
#include "runtime/periodic.hpp"

#include <optional>
#include <stdexcept>

#include <gtest/gtest.h>

#include "runtime/manual_timers.hpp"
#include "support/test_env.hpp"

namespace zoplin::runtime {
namespace {

using namespace std::chrono_literals;
using Times = std::vector<Duration>;

// Runs Periodic tasks on virtual timers and checks when passes start, and that none start after a
// stop. A pass is started by a timer, and the timer for the next is set when the pass has ended,
// even if it threw. The tests therefore steer the whole schedule through advance, fire and elapse.
TEST(Periodic, FirstPassAtOnceThenTheIntervalAfterEachPassEnds) {
  ManualTimers timers;
  Times starts;
  // Each pass takes 2 s of virtual time; the next one starts 10 s after it ended.
  Periodic poller(timers, "poller", 10s, [&] {
    starts.push_back(timers.now());
    timers.elapse(2s);
  });
  timers.advance(0s);
  EXPECT_EQ(starts, Times{0s});
  // The first pass left the time at 2 s, so this reaches 37 s. Passes end at 2, 14 and 26 s, which
  // puts the next starts at 12, 24 and 36 s.
  timers.advance(35s);
  EXPECT_EQ(starts, (Times{0s, 12s, 24s, 36s}));
}

TEST(Periodic, AFirstDelayPutsOffOnlyTheFirstPass) {
  ManualTimers timers;
  Times starts;
  Periodic updates(
      timers, "update check", 6h, [&] { starts.push_back(timers.now()); }, 90s);
  timers.advance(89s);
  EXPECT_TRUE(starts.empty());
  // 89 s + 1 s + 12 h ends exactly on the third pass.
  timers.advance(1s + 12h);
  EXPECT_EQ(starts, (Times{90s, 90s + 6h, 90s + 12h}));
}

TEST(Periodic, APassThatThrowsIsLoggedAndTheScheduleGoesOn) {
  test::LogCapture logs;
  ManualTimers timers;
  int passes = 0;
  Periodic task(timers, "maintenance", 5s, [&] {
    if (++passes == 1) throw std::runtime_error("database is locked");
  });
  timers.advance(10s);
  // Passes at 0, 5 and 10 s; the first one threw.
  EXPECT_EQ(passes, 3);
  EXPECT_EQ(logs.errors(), std::vector<std::string>{
                               "[zoplin][runtime] task maintenance failed: database is locked"});
}

TEST(Periodic, NoPassStartsAfterStop) {
  ManualTimers timers;
  int passes = 0;
  std::optional<Periodic> task;
  task.emplace(timers, "t", 5s, [&] { ++passes; });
  timers.advance(5s);
  EXPECT_EQ(passes, 2);
  task->stop();
  // Stopping also releases the pending timer.
  EXPECT_EQ(timers.pending(), 0u);
  timers.advance(1h);
  EXPECT_EQ(passes, 2);

  // Stopped between its timer firing and its pass starting.
  task.emplace(timers, "t", 5s, [&] { ++passes; });
  timers.fire(0s);
  // The callback has already been taken by fire, so it must notice by itself that its task is
  // gone.
  task.reset();
  timers.run_fired();
  EXPECT_EQ(passes, 2);
}

TEST(Periodic, APassMayStopItsOwnTask) {
  ManualTimers timers;
  int passes = 0;
  std::optional<Periodic> task;
  task.emplace(timers, "t", 1s, [&] {
    // Here stop is called from within the pass, so it must not wait for that pass to end, and no
    // further timer may be set once the pass returns.
    if (++passes == 3) task->stop();
  });
  timers.advance(1min);
  EXPECT_EQ(passes, 3);
}

}  // namespace
}  // namespace zoplin::runtime
