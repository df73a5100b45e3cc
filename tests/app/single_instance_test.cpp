// One instance per data directory: the first launch holds the lock, a later one finds its pid.
#include "app/single_instance.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include "context/instance.hpp"
#include "support/test_env.hpp"

namespace zoplin::app::single_instance {
namespace {

TEST(SingleInstance, TheFirstClaimHoldsTheLockAndALaterOneFindsItsPid) {
  test::TempDir dir;
  auto first = claim(dir.path() / "data");
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(first->lock);
  // The daemon asks this to tell a stranger on its port from a running copy of ours.
  EXPECT_TRUE(context::instance::holds_instance_lock());
  // flock locks belong to the open file: a second open in this process is refused as well.
  auto second = claim(dir.path() / "data");
  ASSERT_TRUE(second) << second.error();
  EXPECT_FALSE(second->lock);
  EXPECT_EQ(second->running, ::getpid());
  second.value() = Claim{};  // a claim that found the lock taken changes nothing
  EXPECT_TRUE(context::instance::holds_instance_lock());

  first->lock.reset();
  EXPECT_FALSE(context::instance::holds_instance_lock());
  auto third = claim(dir.path() / "data");
  ASSERT_TRUE(third);
  EXPECT_TRUE(third->lock);
}

TEST(SingleInstance, AskingWithoutAProcessIdFails) {
  EXPECT_FALSE(ask_to_open_panel(0));
  EXPECT_EQ(ask_to_open_panel(0).error(), "the running instance left no process id");
}

}  // namespace
}  // namespace zoplin::app::single_instance
