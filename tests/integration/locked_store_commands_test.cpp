// Another program holds the store's write lock (a database browser's open edit, a backup) while
// hooks keep posting and the user works the card on screen: the store writer keeps trying for the
// lock, and every command of the page is still answered at once, the main thread never held
// behind the other program for more than a moment.
#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include <gmock/gmock.h>

#include "commands/cards.hpp"
#include "commands/settings.hpp"
#include "sessions/daemon_bridge.hpp"
#include "sessions/handlers.hpp"
#include "sessions/session_fixture.hpp"
#include "support/store_lock.hpp"

namespace zoplin::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class LockedStoreCommands : public SessionFixture {
 protected:
  LockedStoreCommands() : SessionFixture(FakeApp::Store::file) {
    fx_.monitors().set_primary_frame(platform::Rect{0, 0, 1920, 1080});
  }
};

TEST_F(LockedStoreCommands, EachCommandIsAnsweredWithinAMomentWhileHooksPost) {
  add_ready_card("c1");
  add_ready_card("c2");
  sessions::on_wait_start(app(), "s1", "app", std::nullopt, std::nullopt, "claude_code");
  timers_.advance(3s);
  ASSERT_TRUE(overlay_->current());
  const std::string card = overlay_->current()->id;

  sessions::AppSessionEvents hooks(app());
  StoreLock lock(fx_.store_file());
  ASSERT_TRUE(lock.held());
  std::atomic<bool> posting{true};
  std::thread poster([&] {
    for (int n = 0; posting; ++n) {
      hooks.submit(
          [n](daemon::SessionEvents& e) {
            e.on_wait_start("h" + std::to_string(n), "app", std::nullopt, std::nullopt,
                            "claude_code");
          },
          [](const Result<void>&) {});
      std::this_thread::sleep_for(5ms);
    }
  });
  // The writer is trying by now.
  std::this_thread::sleep_for(300ms);

  std::vector<std::string> slow;
  auto timed = [&](const std::string& what, auto&& command) {
    const auto began = Clock::now();
    command();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - began);
    if (took > 100ms) slow.push_back(what + " took " + std::to_string(took.count()) + " ms");
  };
  for (int round = 0; round < 3; ++round) {
    for (const char* action : {"flip", "complete", "next", "save_later"})
      timed(action, [&] { (void)commands::card_action(app(), card, action); });
    timed("get_settings", [&] { (void)commands::get_settings(app()); });
  }
  timed("dismiss_overlay",
        [&] { commands::dismiss_overlay(app(), "this_wait", std::nullopt, std::string(card)); });
  posting = false;
  poster.join();
  EXPECT_THAT(slow, ::testing::IsEmpty());
  EXPECT_FALSE(lines_with("card_action flip failed").empty());
}

// A statement of another thread (a serve, a refill, the maintenance) that waits for the other
// program's lock gives way as soon as the main thread waits for the Db lock behind it, and fails;
// with nobody waiting behind it, it still waits its whole time.
TEST_F(LockedStoreCommands, AnotherThreadsWaitForTheLockGivesWayToTheMainThread) {
  StoreLock lock(fx_.store_file());
  ASSERT_TRUE(lock.held());
  struct Outcome {
    bool began = false;
    bool written = false;
    Clock::duration took{};
  };
  auto write_on_a_thread = [&](std::optional<std::chrono::milliseconds> wait, Outcome& out,
                               std::atomic<bool>& holding) {
    return std::thread([&, wait] {
      auto conn = wait ? app().db().conn(*wait) : app().db().conn();
      holding = true;
      const auto began = Clock::now();
      out.written = static_cast<bool>(conn->exec("BEGIN IMMEDIATE; ROLLBACK;"));
      out.took = Clock::now() - began;
    });
  };

  Outcome asked;
  std::atomic<bool> holding{false};
  std::thread writer = write_on_a_thread(std::nullopt, asked, holding);
  while (!holding) std::this_thread::sleep_for(1ms);
  std::this_thread::sleep_for(50ms);  // its statement waits for the other program by now
  const auto began = Clock::now();
  (void)commands::get_settings(app());
  const auto main_took = Clock::now() - began;
  writer.join();
  EXPECT_LT(main_took, 100ms);
  EXPECT_FALSE(asked.written);
  EXPECT_LT(asked.took, 500ms);

  Outcome alone;
  holding = false;
  writer = write_on_a_thread(300ms, alone, holding);
  writer.join();
  EXPECT_FALSE(alone.written);
  EXPECT_GE(alone.took, 290ms);
}

}  // namespace
}  // namespace zoplin::test
