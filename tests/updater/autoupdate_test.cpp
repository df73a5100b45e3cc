// The background updates in virtual time: the checker's schedule and setting, the install that
// makes a restart pending, the idle watcher's count, and the restart's shutdown-then-exec order.
#include "updater/autoupdate.hpp"

#include <tuple>

#include <gmock/gmock.h>

#include "context/build_config.hpp"
#include "overlay/state.hpp"
#include "platform/fake/fake_windows.hpp"
#include "runtime/manual_timers.hpp"
#include "sessions/manager.hpp"
#include "support/fake_app.hpp"
#include "support/update_kit.hpp"
#include "updater/updater.hpp"

namespace zoplin::updater::autoupdate {
namespace {

using test::Reply;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using namespace std::chrono_literals;

struct Background {
  test::TempDir dir;
  test::UpdateServer server;
  test::TestSigner signer;
  runtime::ManualTimers check_timers, look_timers;  // outlive the App's tasks
  test::FakeApp fake;
  App& app = fake.app();
  fs::path root = dir.path() / "zoplin";
  std::vector<std::string> calls;  // the restart's steps, in order
  std::string archive = test::TarBuilder::program("0.2.0").gz();
  test::LogCapture log;

  Background() {
    test::make_install(root, "0.1.0");
    app.set_session_manager(std::make_shared<sessions::SessionManager>(look_timers));
    app.set_overlay_state(std::make_shared<overlay::OverlayState>());
    app.state<ConfigOverride>(ConfigOverride{test::update_config(server, signer, root)});
    app.state<RestartHook>(RestartHook{[this](App&) { calls.push_back("shutdown"); },
                                       [this](const fs::path& program) -> Result<void> {
                                         calls.push_back("exec " + program.string());
                                         return Err{"exec refused in the test"};
                                       }});
    server.set("/a.tar.gz", Reply::text(200, archive));
    server.set(kManifestPath, Reply::text(204, ""));
  }
  void offer(const std::string& version) {
    server.set(kManifestPath, Reply::json(200, test::signed_manifest(signer, archive, version,
                                                                     server.url("/a.tar.gz"))));
  }
  void start() {
    spawn(app, [](App&) {}, {&check_timers, &look_timers});
  }
  std::size_t manifest_requests() const {
    std::size_t n = 0;
    for (const auto& t : server.targets()) n += t == kManifestPath;
    return n;
  }
  void set_setting(const std::string& value_sql) {
    auto conn = fake.db().conn();
    ASSERT_TRUE(conn->execute("INSERT OR REPLACE INTO settings (key, value) VALUES (?1, ?2)",
                              "auto_update_enabled", value_sql));
  }
  bool pending() { return app.try_state<AutoUpdate>()->pending_restart.load(); }
};

// A trial ends once the run's pages are up. Onboarding's page, once onboarding is done, loads only
// when its window is shown again: waiting for it would leave every working update unconfirmed
// until its starts ran out and it was rolled back.
TEST(AutoUpdate, ThePagesAreUpWhenEveryLoadedPageIsReady) {
  struct Case {
    const char* what;
    std::vector<std::tuple<std::string, bool, bool>> pages;  // label, ready, waits for show
    bool up;
  };
  const std::vector<Case> cases = {
      {"every page ready", {}, true},
      {"onboarding not loaded until shown", {{"onboarding", false, true}}, true},
      {"onboarding shown and still loading", {{"onboarding", false, false}}, false},
      {"the overlay still loading",
       {{"overlay", false, false}, {"onboarding", false, true}},
       false},
      {"the panel still loading", {{"panel", false, false}}, false},
  };
  for (const auto& c : cases) {
    platform::fake::FakeWindows windows;
    for (const auto& [label, ready, waits] : c.pages) windows.set_page(label, ready, waits);
    EXPECT_EQ(pages_up(windows), c.up) << c.what;
  }
}

TEST(AutoUpdate, ChecksNinetySecondsAfterStartThenSixHoursAfterEachPass) {
  Background b;
  b.start();
  b.check_timers.advance(89s);
  EXPECT_EQ(b.manifest_requests(), 0u);
  b.check_timers.advance(1s);
  EXPECT_EQ(b.manifest_requests(), 1u);
  b.check_timers.advance(6h - 1s);
  EXPECT_EQ(b.manifest_requests(), 1u);
  b.server.set(kManifestPath, Reply::json(500, "{}"));
  b.check_timers.advance(1s);
  EXPECT_EQ(b.manifest_requests(), 2u);
  EXPECT_TRUE(b.log.contains(
      "[zoplin][update] check failed: Could not fetch a valid release JSON from the remote"));
  b.check_timers.advance(6h);
  EXPECT_EQ(b.manifest_requests(), 3u);
}

TEST(AutoUpdate, OnlyTheJsonBooleanFalseTurnsTheChecksOff) {
  struct Case {
    const char* stored;
    bool checks;
  };
  const Case cases[] = {
      {"false", false}, {"true", true}, {"\"false\"", true}, {"0", true}, {"not json", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    Background b;
    b.set_setting(c.stored);
    EXPECT_EQ(enabled(b.app), c.checks);
    b.start();
    b.check_timers.advance(90s);
    EXPECT_EQ(b.manifest_requests(), c.checks ? 1u : 0u);
  }
}

TEST(AutoUpdate, TheDevelopmentInstanceStartsNothing) {
  test::TempDir dir;
  test::LogCapture log;
  runtime::ManualTimers timers;
  App app(platform::fake::make_platform(dir.path()), "com.zoplin.app.dev");
  spawn(app, [](App&) {}, {&timers, &timers});
  EXPECT_EQ(app.try_state<AutoUpdate>(), nullptr);
  EXPECT_TRUE(log.lines().empty());
}

// The test binary lies in the build tree and has no override: a build configured without an update
// key says so first; one with a key, that it is no per-user install.
TEST(AutoUpdate, ABuildThatCannotUpdateItselfIsDisabledWithAReason) {
  runtime::ManualTimers timers;
  test::FakeApp fake;
  test::LogCapture log;
  spawn(fake.app(), [](App&) {}, {&timers, &timers});
  EXPECT_EQ(fake.app().try_state<AutoUpdate>(), nullptr);
  // On standard output, as every line of the updates.
  EXPECT_TRUE(log.errors().empty());
  ASSERT_EQ(log.lines().size(), 1u);
  if (*build::kUpdatePublicKey == '\0')
    EXPECT_EQ(log.lines()[0], "[zoplin][update] disabled: this build has no update key");
  else
    EXPECT_THAT(log.lines()[0], HasSubstr("is not a per-user install"));
}

TEST(AutoUpdate, InstallsOnceThenRestartsAfterFiveIdleLooksCountedAfresh) {
  Background b;
  b.offer("v0.2.0");
  b.start();
  b.look_timers.advance(10min);  // nothing pending: the looks count nothing
  b.check_timers.advance(90s);
  ASSERT_TRUE(b.pending());
  EXPECT_TRUE(b.log.contains("[zoplin][update] 0.2.0 available - downloading"));
  EXPECT_TRUE(b.log.contains("[zoplin][update] 0.2.0 installed - will restart when idle"));
  EXPECT_EQ(test::current_program(b.root), "#!/bin/sh\necho 0.2.0\n");
  // No further checks in this run; the setting no longer matters.
  b.set_setting("false");
  b.check_timers.advance(12h);
  EXPECT_EQ(b.manifest_requests(), 1u);

  // Four idle looks, a card on the overlay at the fifth, then the panel shown: five more needed.
  b.look_timers.advance(4min);
  b.app.overlay_state().set_current(db::cards::ServedCard{"c", "vocab", "d", "f", "b", {}, {}});
  b.look_timers.advance(1min);
  b.app.overlay_state().set_current(std::nullopt);
  b.look_timers.advance(2min);
  platform::fake::windows(b.app.platform()).show("panel");
  b.look_timers.advance(1min);
  platform::fake::windows(b.app.platform()).hide("panel");
  b.look_timers.advance(4min);
  EXPECT_TRUE(b.calls.empty());
  b.look_timers.advance(1min);
  // The new program refused to start: the running one is started again, both are logged.
  const auto self = fs::canonical("/proc/self/exe").string();
  EXPECT_THAT(b.calls, ElementsAre("shutdown", "exec " + (b.root / "current/bin/zoplin").string(),
                                   "exec " + self));
  EXPECT_TRUE(b.log.contains("[zoplin][update] idle - restarting into the new version"));
  EXPECT_TRUE(b.log.contains("[zoplin][update] restart into " +
                             (b.root / "current/bin/zoplin").string() +
                             " failed: exec refused in the test"));
  EXPECT_TRUE(b.log.contains("[zoplin][update] starting " + self + " again"));
  // A program that cannot be executed is no program for the launchers either.
  EXPECT_EQ(test::current_program(b.root), "#!/bin/sh\necho 0.1.0\n");
  EXPECT_TRUE(b.log.contains(
      "[zoplin][update] 0.2.0 rolled back to 0.1.0: it could not be started: exec refused in the "
      "test"));
  EXPECT_TRUE(b.log.contains("[zoplin][update] restart failed: exec refused in the test"));
}

TEST(AutoUpdate, ARestartWhoseProgramCannotRunKeepsTheRunGoing) {
  Background b;
  std::vector<std::string> answers;
  fs::remove(b.root / "versions/0.1.0/bin/zoplin");
  restart(b.app, b.root / "current/bin/zoplin",
          [&](const std::string& why) { answers.push_back(why); });
  EXPECT_TRUE(b.calls.empty());  // no shutdown for a program that is not there
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_THAT(answers[0], HasSubstr("cannot be run"));
}

}  // namespace
}  // namespace zoplin::updater::autoupdate
