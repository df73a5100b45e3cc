// The start-up sequence as a whole over the fake platform: its steps in order, the switch states
// handed to the tray menu, the first run and a later one, the development instance, the launch
// notice, and a Quit that does not wait for a held request.
#include <sys/stat.h>

#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/agent_autoconnect.hpp"
#include "app/startup.hpp"
#include "context/build_config.hpp"
#include "context/instance.hpp"
#include "db/db.hpp"
#include "db/device_id.hpp"
#include "db/open.hpp"
#include "generator/service.hpp"
#include "hooks/claude.hpp"
#include "overlay/state.hpp"
#include "platform/fake/fake_platform.hpp"
#include "runtime/sleeper.hpp"
#include "support/fake_service.hpp"
#include "support/local_options.hpp"
#include "support/recording_tray_menu.hpp"
#include "support/test_env.hpp"

namespace zoplin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

const std::vector<std::string> kOrdinarySteps = {
    "development flag",   "store",           "switch states",
    "tray icon",          "tray menu",       "hook scripts",
    "first run",          "runtime",         "maintenance",
    "agent auto-connect", "launch at login", "display migration",
    "managed state",      "overlay panel",   "daemon",
    "buffer poller",      "launch notice",   "updates"};

class StartupSequence : public ::testing::Test {
 protected:
  StartupSequence() { fs::create_directories(home_ / ".claude"); }
  ~StartupSequence() override {
    if (app_) app::shutdown(*app_);
  }

  App& make_app(const char* app_id = "com.zoplin.app") {
    app_ = std::make_unique<App>(platform::fake::make_platform(root_.path()), app_id,
                                 test::local_options(sleeper_));
    app_->state<tray::menu::InstalledMenu>(menu_);
    return *app_;
  }
  fs::path db_path(const char* app_id = "com.zoplin.app") const {
    return root_.path() / "data" / app_id / "zoplin.db";
  }
  // A store from an earlier run, with these settings changed.
  void earlier_run(const std::vector<std::pair<const char*, const char*>>& values) {
    auto db = db::open_database(db_path());
    ASSERT_TRUE(db) << db.error();
    auto conn = (*db)->conn();
    for (auto [key, value] : values)
      ASSERT_TRUE(conn->execute("UPDATE settings SET value = ?1 WHERE key = ?2", value, key));
  }
  Result<void> run(App& app) {
    return app::run(app, [this](std::string_view step) { steps_.emplace_back(step); });
  }
  platform::fake::FakeWindows& windows() { return platform::fake::windows(app_->platform()); }

  test::TempDir root_;
  fs::path home_ = root_.path() / "home";
  test::FakeService service_;
  test::ScopedEnv service_url_{generator::kServiceUrlEnv, service_.base_url().c_str()};
  runtime::ManualSleeper sleeper_;
  std::shared_ptr<test::RecordingTrayMenu> menu_ = std::make_shared<test::RecordingTrayMenu>();
  std::vector<std::string> steps_;
  std::unique_ptr<App> app_;
};

TEST_F(StartupSequence, AFirstRunTakesEveryStepInOrderAndOpensOnboarding) {
  App& app = make_app();
  test::LogCapture log;
  ASSERT_TRUE(run(app));
  EXPECT_THAT(steps_, ElementsAreArray(kOrdinarySteps));
  EXPECT_EQ(platform::fake::tray(app.platform()).shown(), 1);
  EXPECT_THAT(menu_->calls(), ElementsAre("build domain=1 news=1 lang=1"));
  // Agents connected, then the onboarding window shown and given the focus.
  EXPECT_TRUE(hooks::claude_installed(app));
  EXPECT_TRUE(log.contains("[zoplin][onboarding] claude code connected"));
  EXPECT_THAT(windows().calls(), ElementsAre("present onboarding", "time 0", "focus onboarding"));
  EXPECT_TRUE(app.try_state<app::AgentAutoconnect>());
}

TEST_F(StartupSequence, ALaterRunLeavesOnboardingHiddenAndTheAgentsAlone) {
  earlier_run({{"onboarding_done", "true"}, {"news_enabled", "false"}});
  App& app = make_app();
  ASSERT_TRUE(run(app));
  EXPECT_THAT(steps_, ElementsAreArray(kOrdinarySteps));
  EXPECT_THAT(menu_->calls(), ElementsAre("build domain=1 news=0 lang=1"));
  EXPECT_THAT(windows().calls(), ElementsAre());
  EXPECT_FALSE(hooks::claude_installed(app));
}

TEST_F(StartupSequence, OnboardingCountsAsDoneOnlyForTheJsonTrue) {
  for (const char* stored : {"false", "\"true\"", "1", "not json"}) {
    SCOPED_TRACE(stored);
    fs::remove_all(root_.path() / "data");
    earlier_run({{"onboarding_done", stored}});
    App& app = make_app();
    ASSERT_TRUE(run(app));
    EXPECT_TRUE(windows().is_visible("onboarding"));
    app::shutdown(app);
    app_.reset();
  }
}

TEST_F(StartupSequence, TheStoredLaunchAtLoginFollowsTheAutostartEntry) {
  earlier_run({{"onboarding_done", "true"}, {"launch_at_login", "false"}});
  App& app = make_app();
  ASSERT_TRUE(platform::fake::login_launch(app.platform()).enable());  // the entry is there
  ASSERT_TRUE(run(app));
  auto stored = [&] {
    auto conn = app.db().conn();
    return db::read_text(*conn, "SELECT value FROM settings WHERE key = 'launch_at_login'");
  };
  for (auto until = std::chrono::steady_clock::now() + 10s;
       stored() != "true" && std::chrono::steady_clock::now() < until;)
    std::this_thread::sleep_for(10ms);
  EXPECT_EQ(stored(), "true");
}

TEST_F(StartupSequence, TheLaunchNoticeCarriesTheDeviceAndTheVersion) {
  const std::string device = db::hardware_uuid();
  if (device.starts_with("fallback-")) GTEST_SKIP() << "no machine id here";
  App& app = make_app();
  ASSERT_TRUE(run(app));
  std::optional<test::RecordedRequest> notice;
  for (auto until = std::chrono::steady_clock::now() + 10s;
       !notice && std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(10ms))
    for (const auto& r : service_.requests())
      if (r.path == "/launch") notice = r;
  ASSERT_TRUE(notice);
  EXPECT_EQ(notice->method, "POST");
  EXPECT_EQ(notice->body, "");
  EXPECT_EQ(http::find_header(notice->headers, "x-zoplin-device"), device);
  EXPECT_EQ(http::find_header(notice->headers, "x-zoplin-version"), build::kVersion);
}

// A page's command reaches the main thread through its queue; start-up never runs that queue, so
// the command is handled after the last step, with every piece of state in place.
TEST_F(StartupSequence, APostFromAnotherThreadDuringStartUpRunsAfterIt) {
  App& app = make_app();
  std::optional<bool> state_ready;
  auto observe = [&](std::string_view step) {
    if (step != "switch states") return;
    std::thread page([&] {
      (void)app.platform().main_thread->post_main([&] {
        state_ready =
            app.try_overlay_state() && app.try_daemon_state() && app.try_session_manager();
      });
    });
    page.join();
  };
  ASSERT_TRUE(app::run(app, observe));
  EXPECT_FALSE(state_ready);
  platform::fake::main_thread(app.platform()).drain();
  EXPECT_EQ(state_ready, true);
}

// Generation requests held by the service: Quit cancels them instead of waiting, and the cut run
// is not recorded as a failure (which would hold the kind in its back-off at the next start).
TEST_F(StartupSequence, QuitDoesNotWaitForAHeldGenerationRequest) {
  service_.script(std::vector<test::FakeReply>(8, test::FakeReply::hanging()));
  App& app = make_app();
  ASSERT_TRUE(run(app));
  auto generating = [&] {
    for (const auto& r : service_.requests())
      if (r.path == "/generate") return true;
    return false;
  };
  for (auto until = std::chrono::steady_clock::now() + 10s;
       !generating() && std::chrono::steady_clock::now() < until;)
    std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(generating());
  // A shutdown that waited would sit until the client's 120 s limit: far past this bound even on a
  // loaded 2-core machine, where a cancelled one can take a few seconds.
  auto start = std::chrono::steady_clock::now();
  app::shutdown(app);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
  auto conn = app.db().conn();
  EXPECT_EQ(db::read_int(*conn,
                         "SELECT COUNT(*) FROM buffer_events WHERE event = 'refill_fail' "
                         "AND usecase <> 'news'"),
            0);
}

// The flag is process-wide and set once, so the development start runs in a child process.
TEST_F(StartupSequence, TheDevelopmentInstanceSendsNoLaunchNoticeAndStartsNoUpdates) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        App& app = make_app("com.zoplin.app.dev");
        if (!run(app)) std::exit(1);
        app::shutdown(app);
        auto expected = kOrdinarySteps;
        expected.resize(expected.size() - 2);
        bool launched = false;
        for (const auto& r : service_.requests()) launched = launched || r.path == "/launch";
        std::exit(steps_ == expected && !launched ? 0 : 2);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace zoplin
