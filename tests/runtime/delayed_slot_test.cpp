// Delayed slots: one run after the delay, cancels and newer arms that win.
#include "runtime/delayed_slot.hpp"

#include <atomic>
#include <condition_variable>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "runtime/manual_timers.hpp"
#include "runtime/runtime.hpp"

namespace zoplin::runtime {
namespace {

using namespace std::chrono_literals;

// An owner in the shape of the session manager: a mutex and a slot it guards.
struct Owner {
  std::mutex mutex;
  std::optional<DelayedSlot> slot;
  std::vector<std::string> ran;

  explicit Owner(Timers& timers) { slot.emplace(mutex, timers); }
  ~Owner() {
    std::lock_guard g(mutex);
    slot.reset();
  }
  void arm(Duration delay, const std::string& tag) {
    std::lock_guard g(mutex);
    slot->arm(delay, "trigger", [this, tag] { ran.push_back(tag); });
  }
  void cancel() {
    std::lock_guard g(mutex);
    slot->cancel();
  }
  bool pending() {
    std::lock_guard g(mutex);
    return slot->pending();
  }
};

class DelayedSlotTest : public ::testing::Test {
 protected:
  ManualTimers timers_;
  Owner owner_{timers_};
};

TEST_F(DelayedSlotTest, RunsOnceWhenItsDelayHasPassed) {
  owner_.arm(3s, "first");
  EXPECT_TRUE(owner_.pending());
  timers_.advance(3s - 1ns);
  EXPECT_TRUE(owner_.ran.empty());
  timers_.advance(1ns);
  EXPECT_EQ(owner_.ran, std::vector<std::string>{"first"});
  EXPECT_FALSE(owner_.pending());
  timers_.advance(1h);
  EXPECT_EQ(owner_.ran.size(), 1u);
}

TEST_F(DelayedSlotTest, CancelBeforeTheTimerFiredStopsIt) {
  owner_.arm(3s, "first");
  timers_.advance(2s);
  owner_.cancel();
  EXPECT_FALSE(owner_.pending());
  EXPECT_EQ(timers_.pending(), 0u);  // the timer itself is released, not just ignored
  timers_.advance(1h);
  EXPECT_TRUE(owner_.ran.empty());
}

TEST_F(DelayedSlotTest, CancelAfterTheTimerFiredStillStopsTheWork) {
  owner_.arm(3s, "first");
  timers_.fire(3s);  // fired; its callback waits for a thread
  owner_.cancel();
  timers_.run_fired();
  EXPECT_TRUE(owner_.ran.empty());
}

TEST_F(DelayedSlotTest, ANewerArmSupersedesAPendingOrFiredOne) {
  owner_.arm(3s, "first");
  timers_.advance(2s);
  owner_.arm(3s, "second");
  timers_.advance(2s);  // the first one's due time has passed
  EXPECT_TRUE(owner_.ran.empty());
  timers_.advance(1s);
  EXPECT_EQ(owner_.ran, std::vector<std::string>{"second"});

  owner_.arm(1s, "third");
  timers_.fire(1s);
  owner_.arm(1s, "fourth");
  timers_.run_fired();
  EXPECT_EQ(owner_.ran, (std::vector<std::string>{"second"}));
  timers_.advance(1s);
  EXPECT_EQ(owner_.ran, (std::vector<std::string>{"second", "fourth"}));
}

TEST_F(DelayedSlotTest, ASlotDestroyedAfterItsTimerFiredStartsNothing) {
  owner_.arm(1s, "first");
  timers_.fire(1s);
  {
    std::lock_guard g(owner_.mutex);
    owner_.slot.reset();
  }
  timers_.run_fired();
  EXPECT_TRUE(owner_.ran.empty());
}

TEST_F(DelayedSlotTest, TheWorkRunsWithoutTheOwnersLock) {
  bool lock_was_free = false;
  {
    std::lock_guard g(owner_.mutex);
    owner_.slot->arm(1s, "trigger", [&] {
      lock_was_free = owner_.mutex.try_lock();
      if (lock_was_free) owner_.mutex.unlock();
    });
  }
  timers_.advance(1s);
  EXPECT_TRUE(lock_was_free);
}

// The same race on real threads: the timer fires while the owner holds its lock, and the owner
// cancels before letting go. The fired callback must see the cancellation.
TEST(DelayedSlotOnRuntime, ACancelUnderTheLockWinsOverATimerThatAlreadyFired) {
  Runtime rt({.io_threads = 2, .blocking_threads = 1});
  std::atomic<int> ran{0};
  {
    Owner owner(rt.timers());
    {
      std::unique_lock g(owner.mutex);
      owner.slot->arm(1ms, "trigger", [&] { ++ran; });
      std::this_thread::sleep_for(100ms);  // the timer fires; its callback blocks on the lock
      owner.slot->cancel();
    }
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(ran, 0);

    {
      std::lock_guard g(owner.mutex);
      owner.slot->arm(1ms, "trigger", [&] { ++ran; });
    }
    for (int i = 0; i < 200 && ran == 0; ++i) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(ran, 1);
    rt.shutdown();
  }
}

}  // namespace
}  // namespace zoplin::runtime
