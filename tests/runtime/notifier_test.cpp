// The notifier: only current waiters woken, cancels, throwing waiters.
#include "runtime/notifier.hpp"

#include <stdexcept>

#include <gtest/gtest.h>

#include "support/test_env.hpp"

namespace zoplin::runtime {
namespace {

// Registers callbacks with wait and checks which of them notify_waiters runs. A notification uses
// up the waiters it wakes and returns their number, and cancel takes the id that wait returned.
// Everything runs on the test's own thread, so the order of the calls decides each result.
TEST(Notifier, WakesOnlyTheWaitersOfTheMoment) {
  Notifier n;
  std::vector<std::string> woken;
  auto waiter = [&](const std::string& name) {
    // The name is copied into the callback, since the string passed to waiter is a temporary that
    // is gone before the notification.
    return n.wait(name, [&woken, name] { woken.push_back(name); });
  };

  EXPECT_EQ(n.notify_waiters(), 0u);  // nobody waits: lost, not stored
  waiter("a");
  waiter("b");
  EXPECT_TRUE(woken.empty());
  EXPECT_EQ(n.notify_waiters(), 2u);
  EXPECT_EQ(woken, (std::vector<std::string>{"a", "b"}));

  waiter("c");  // came after the notification: waits for the next one
  EXPECT_EQ(woken.size(), 2u);
  n.notify_waiters();
  EXPECT_EQ(woken, (std::vector<std::string>{"a", "b", "c"}));
  n.notify_waiters();
  EXPECT_EQ(woken.size(), 3u);  // each waiter is woken once
}

TEST(Notifier, ACancelledWaiterIsNotWoken) {
  Notifier n;
  int woken = 0;
  auto id = n.wait("a", [&] { ++woken; });
  n.wait("b", [&] { ++woken; });
  EXPECT_TRUE(n.cancel(id));
  EXPECT_FALSE(n.cancel(id));
  EXPECT_EQ(n.notify_waiters(), 1u);
  EXPECT_EQ(woken, 1);
}

TEST(Notifier, AWaiterRegisteredWhileWakingWaitsForTheNextNotification) {
  Notifier n;
  int late = 0;
  // The callback calls wait on the notifier that is waking it, so notify_waiters must allow that
  // call and leave the new waiter out of the current round.
  n.wait("first", [&] { n.wait("late", [&] { ++late; }); });
  n.notify_waiters();
  EXPECT_EQ(late, 0);
  n.notify_waiters();
  EXPECT_EQ(late, 1);
}

TEST(Notifier, AWaiterThatThrowsIsLoggedAndTheOthersAreStillWoken) {
  test::LogCapture logs;
  Notifier n;
  int woken = 0;
  n.wait("daemon", [] { throw std::runtime_error("already stopped"); });
  n.wait("other", [&] { ++woken; });
  n.notify_waiters();
  EXPECT_EQ(woken, 1);
  // The name given to wait is the task name in the log line.
  EXPECT_EQ(logs.errors(),
            std::vector<std::string>{"[zoplin][runtime] task daemon failed: already stopped"});
}

}  // namespace
}  // namespace zoplin::runtime
