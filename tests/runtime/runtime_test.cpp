// The runtime: its two pools, timers, exceptions and shutdown.
#include "runtime/runtime.hpp"

#include <condition_variable>
#include <future>
#include <stdexcept>

#include <boost/asio/post.hpp>
#include <gtest/gtest.h>

#include "runtime/periodic.hpp"
#include "runtime/sleeper.hpp"
#include "support/test_env.hpp"

namespace zoplin::runtime {
namespace {

using namespace std::chrono_literals;

// Waits (really) for a value that runtime threads deliver.
template <class T>
T await(std::future<T>& f) {
  // EXPECT rather than ASSERT, because gtest's fatal assertions cannot be used in a function that
  // returns a value.
  EXPECT_EQ(f.wait_for(5s), std::future_status::ready);
  return f.get();
}

TEST(Runtime, SpawnRunsTasksOnTheirPools) {
  Runtime rt;
  std::promise<std::pair<bool, bool>> on_io, on_blocking;
  // running_in_this_thread answers for the calling thread, so this must be called inside the task
  // and not before it is spawned.
  auto where = [&rt] {
    return std::make_pair(rt.io().get_executor().running_in_this_thread(),
                          rt.blocking().get_executor().running_in_this_thread());
  };
  rt.spawn("io task", [&] { on_io.set_value(where()); });
  rt.spawn_blocking("blocking task", [&] { on_blocking.set_value(where()); });
  // The future may be taken after the task has run: the promise keeps the value it was given.
  auto f1 = on_io.get_future();
  auto f2 = on_blocking.get_future();
  // Each pair is (on the io pool, on the blocking pool), so the results also show that the two
  // pools share no thread.
  EXPECT_EQ(await(f1), std::make_pair(true, false));
  EXPECT_EQ(await(f2), std::make_pair(false, true));
}

TEST(Runtime, BlockingWorkDoesNotHoldUpTheIoPool) {
  Runtime rt({.io_threads = 1, .blocking_threads = 1});
  std::promise<void> release;
  // A shared future can be copied, so the task's lambda holds its own copy.
  auto released = release.get_future().share();
  rt.spawn_blocking("stuck request", [released] { released.wait(); });
  std::promise<void> io_ran;
  rt.spawn("route", [&] { io_ran.set_value(); });
  auto f = io_ran.get_future();
  EXPECT_EQ(f.wait_for(5s), std::future_status::ready);
  // Released only after the check above: until here the one blocking thread is stuck, and that is
  // the condition under test.
  release.set_value();
}

TEST(Runtime, ATaskThatThrowsIsLoggedAndThePoolKeepsServing) {
  test::LogCapture logs;
  // With one thread in each pool, the later tasks can run only if the thread that met the
  // exception goes on serving.
  Runtime rt({.io_threads = 1, .blocking_threads = 1});
  rt.spawn("refill vocab", [] { throw std::runtime_error("no key"); });
  // A handler posted without the barrier: the thread catches it at its entry and goes on.
  boost::asio::post(rt.io(), [] { throw std::logic_error("raw handler"); });
  rt.spawn_blocking("focus", [] { throw 7; });
  std::promise<void> later, later_blocking;
  rt.spawn("later", [&] { later.set_value(); });
  rt.spawn_blocking("later", [&] { later_blocking.set_value(); });
  auto f = later.get_future();
  auto fb = later_blocking.get_future();
  EXPECT_EQ(f.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(fb.wait_for(5s), std::future_status::ready);
  // Shutdown comes before the log is read, so that no runtime thread is still writing to it.
  rt.shutdown();
  auto errors = logs.errors();
  // The two pools log in no fixed order relative to each other, so the lines are sorted before
  // they are compared.
  std::sort(errors.begin(), errors.end());
  EXPECT_EQ(errors, (std::vector<std::string>{
                        "[zoplin][runtime] task focus failed: unknown exception",
                        "[zoplin][runtime] task io thread failed: raw handler",
                        "[zoplin][runtime] task refill vocab failed: no key",
                    }));
}

TEST(Runtime, TimersFireOnTheRequestedPoolAndCancelBeforeFiring) {
  Runtime rt;
  std::promise<bool> io_fired, blocking_fired, store_fired;
  rt.timers().after(10ms, "t",
                    [&] { io_fired.set_value(rt.io().get_executor().running_in_this_thread()); });
  rt.blocking_timers().after(10ms, "t", [&] {
    blocking_fired.set_value(rt.blocking().get_executor().running_in_this_thread());
  });
  rt.store_timers().after(10ms, "t", [&] {
    // The store timers must run on the store's executor and off the io pool, so both are checked.
    store_fired.set_value(rt.store().get_executor().running_in_this_thread() &&
                          !rt.io().get_executor().running_in_this_thread());
  });
  std::atomic<int> cancelled_ran{0};
  auto t = rt.timers().after(50ms, "t", [&] { ++cancelled_ran; });
  EXPECT_TRUE(t->cancel());
  auto f1 = io_fired.get_future();
  auto f2 = blocking_fired.get_future();
  auto f3 = store_fired.get_future();
  EXPECT_TRUE(await(f1));
  EXPECT_TRUE(await(f2));
  EXPECT_TRUE(await(f3));
  // Waits well past the 50 ms due time, so a cancelled timer that still ran would be seen.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(cancelled_ran, 0);
  // A second cancel finds nothing left to stop and returns false.
  EXPECT_FALSE(t->cancel());
}

TEST(Runtime, ShutdownFinishesRunningTasksDropsQueuedOnesAndIsIdempotent) {
  // Held by pointer so that the test can destroy the runtime while the periodic task still exists.
  // The single io thread makes the second task queue behind the first.
  auto rt = std::make_unique<Runtime>(RuntimeOptions{.io_threads = 1, .blocking_threads = 1});
  std::promise<void> started;
  std::atomic<bool> finished{false}, queued_ran{false};
  rt->spawn("running", [&] {
    started.set_value();
    std::this_thread::sleep_for(100ms);
    finished = true;
  });
  rt->spawn("queued", [&] { queued_ran = true; });
  // Shutdown drops tasks that have not started, so the first one must be running before it is
  // called.
  started.get_future().wait();
  // A periodic task with a pending 60 s timer must not hold shutdown up.
  auto poller = std::make_unique<Periodic>(
      rt->timers(), "poller", 60s, [] {}, 60s);
  auto start = std::chrono::steady_clock::now();
  rt->shutdown();
  // The limit leaves ample room for the 100 ms task and is far below the 60 s timer.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  EXPECT_TRUE(finished);
  EXPECT_FALSE(queued_ran);
  rt->shutdown();
  // A spawn after shutdown is accepted without an error, but the task never runs; the check comes
  // after the runtime is destroyed, so that destruction is covered too.
  rt->spawn("after", [&] { queued_ran = true; });
  rt.reset();
  EXPECT_FALSE(queued_ran);
  poller.reset();  // outliving the runtime is harmless
}

// A retry pause on the blocking pool ends when shutdown begins, so the join does not wait it out;
// off the pool the same sleeper really sleeps.
TEST(Runtime, ShutdownCutsAPauseOnTheBlockingPoolShort) {
  Runtime runtime;
  std::promise<void> sleeping;
  runtime.spawn_blocking("pause", [&] {
    sleeping.set_value();
    real_sleeper().sleep_for(std::chrono::seconds(60));
  });
  // Shutdown must not start before the task does, or the task would be dropped and no pause would
  // be cut short.
  sleeping.get_future().wait();
  auto start = std::chrono::steady_clock::now();
  runtime.shutdown();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_TRUE(runtime.cancel_signal().raised());
  // The test's own thread belongs to no pool, so it has no cancel signal; this is why the sleeper
  // really sleeps off the pool.
  EXPECT_EQ(current_cancel(), nullptr);
}

TEST(Runtime, ShutdownFromInsideTheRuntimeIsRefused) {
  test::LogCapture logs;
  Runtime rt({.io_threads = 1, .blocking_threads = 1});
  std::promise<void> tried_io, tried_blocking;
  rt.spawn("quit", [&] {
    // A pool thread that joined its own pool would wait for itself. The call is refused and
    // returns, so the promise below is still set.
    rt.shutdown();
    tried_io.set_value();
  });
  rt.spawn_blocking("quit", [&] {
    rt.shutdown();
    tried_blocking.set_value();
  });
  std::promise<void> tried_store;
  // The store has no spawn in use here, so a timer with no delay brings the call onto its thread.
  rt.store_timers().after(0ms, "quit", [&] {
    rt.shutdown();
    tried_store.set_value();
  });
  auto f1 = tried_io.get_future();
  auto f2 = tried_blocking.get_future();
  auto f4 = tried_store.get_future();
  await(f1);
  await(f2);
  await(f4);
  std::promise<void> still;
  // A refused shutdown must leave the runtime fully working, not half stopped.
  rt.spawn("still serving", [&] { still.set_value(); });
  auto f3 = still.get_future();
  await(f3);
  // One line for each of the three refused calls, all with the same text, so their order does not
  // matter.
  EXPECT_EQ(logs.errors(),
            std::vector<std::string>(3,
                                     "[zoplin][runtime] shutdown ignored: called from a "
                                     "runtime thread"));
}

TEST(Runtime, PeriodicPassesRunOnTheRealTimers) {
  Runtime rt;
  std::atomic<int> passes{0};
  Periodic task(rt.blocking_timers(), "t", 5ms, [&] { ++passes; });
  // Polls for at most 400 times 5 ms, about 2 s, and leaves as soon as three passes are counted.
  for (int i = 0; i < 400 && passes < 3; ++i) std::this_thread::sleep_for(5ms);
  // At least three, as further passes may run between the loop and this check.
  EXPECT_GE(passes, 3);
  task.stop();
  // A pass still running uses the counter, which is destroyed before the runtime, so the runtime
  // is shut down while the counter is alive.
  rt.shutdown();
}

}  // namespace
}  // namespace zoplin::runtime
