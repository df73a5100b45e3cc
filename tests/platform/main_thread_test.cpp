// Posting to the main thread: inline, queued in order, dropped after the loop, exceptions stopped.
#include "platform/main_thread.hpp"

#include <stdexcept>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/fake/fake_main_thread.hpp"
#include "support/test_env.hpp"

namespace zoplin::platform {
namespace {

using ::testing::ElementsAre;

// The 2 between 1 and 3 shows that a nested post finishes before its caller goes on; a queued one
// would give 1, 3, 2.
TEST(MainThread, OnTheMainThreadAPostRunsBeforeItReturns) {
  fake::FakeMainThread main;
  std::vector<int> order;
  EXPECT_TRUE(main.post_main([&] {
    order.push_back(1);
    EXPECT_TRUE(main.post_main([&] { order.push_back(2); }));  // nested posts run inline too
    order.push_back(3);
  }));
  order.push_back(4);
  EXPECT_THAT(order, ElementsAre(1, 2, 3, 4));
}

TEST(MainThread, PostsFromOtherThreadsRunOnTheMainThreadInOrder) {
  fake::FakeMainThread main;
  std::vector<int> order;
  std::vector<bool> on_main;
  // Joining before the checks means that all three posts are queued by then, and that `order` is
  // never touched by two threads at once.
  std::thread([&] {
    EXPECT_FALSE(main.on_main_thread());
    for (int i = 0; i < 3; ++i)
      main.post_main([&, i] {
        order.push_back(i);
        on_main.push_back(main.on_main_thread());
      });
  }).join();
  // Still empty: a post from another thread waits until the main thread drains the queue.
  EXPECT_THAT(order, ElementsAre());
  EXPECT_EQ(main.drain(), 3u);
  EXPECT_THAT(order, ElementsAre(0, 1, 2));
  EXPECT_THAT(on_main, ElementsAre(true, true, true));
}

TEST(MainThread, AfterTheLoopEndedPostsAreDropped) {
  fake::FakeMainThread main;
  bool ran = false;
  // This post is queued but not run, as nothing drains it before the loop ends.
  std::thread([&] { main.post_main([&] { ran = true; }); }).join();
  main.end_loop();
  EXPECT_FALSE(main.post_main([&] { ran = true; }));
  EXPECT_EQ(main.drain(), 0u);
  EXPECT_FALSE(ran);
  // Both posts are counted, but only the second, refused at the call, counts as dropped; the one
  // already queued is discarded without running.
  EXPECT_EQ(main.posts(), 2u);
  EXPECT_EQ(main.dropped(), 1u);
}

// A post whose task throws still returns true, and later tasks run. The second task throws an int,
// which has no message to log, hence the `unknown exception` text.
TEST(MainThread, AnExceptionFromATaskIsLoggedAndStopped) {
  fake::FakeMainThread main;
  test::LogCapture log;
  bool after = false;
  EXPECT_TRUE(main.post_main([] { throw std::runtime_error("boom"); }));
  EXPECT_TRUE(main.post_main([] { throw 7; }));
  main.post_main([&] { after = true; });
  EXPECT_TRUE(after);
  EXPECT_THAT(log.errors(), ElementsAre("[zoplin] main-thread task failed: boom",
                                        "[zoplin] main-thread task failed: unknown exception"));
}

TEST(MainThread, TheLoopRunsPostsAsTheyComeUntilItIsEnded) {
  fake::FakeMainThread main;
  std::vector<int> order;
  std::thread worker([&] {
    for (int i = 0; i < 3; ++i) main.post_main([&, i] { order.push_back(i); });
    main.post_main([&] {
      // Records 10 when the task runs on the main thread and -1 otherwise, so one list checks both
      // the thread and the order.
      order.push_back(main.on_main_thread() ? 10 : -1);
      std::thread([&] { main.end_loop(); }).detach();  // from another thread, as a signal does
    });
  });
  main.run();  // returns once the loop is ended
  // The posts may arrive before or during `run`; either way the fourth one ends the loop, after
  // the three queued ahead of it.
  worker.join();
  EXPECT_THAT(order, ElementsAre(0, 1, 2, 10));
  EXPECT_FALSE(main.post_main([&] { order.push_back(99); }));  // dropped after the end
  EXPECT_EQ(order.size(), 4u);
}

}  // namespace
}  // namespace zoplin::platform
