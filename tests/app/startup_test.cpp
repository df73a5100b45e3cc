// Start-up: the store, the runtime, the buffer's state and poller, and the shutdown before the
// App goes.
#include "app/startup.hpp"

#include <thread>

#include <gtest/gtest.h>

#include "buffer/in_flight.hpp"
#include "buffer/kick.hpp"
#include "buffer/poller.hpp"
#include "buffer/refill.hpp"
#include "context/instance.hpp"
#include "daemon/server.hpp"
#include "db/db.hpp"
#include "db/schema.hpp"
#include "generator/service.hpp"
#include "http/server.hpp"
#include "platform/fake/fake_paths.hpp"
#include "platform/fake/fake_platform.hpp"
#include "runtime/runtime.hpp"
#include "support/fake_service.hpp"
#include "support/local_options.hpp"
#include "support/test_env.hpp"

namespace zoplin {
namespace {

using namespace std::chrono_literals;

TEST(Instance, DevelopmentIdentifiers) {
  struct Case {
    const char* id;
    bool dev;
  } cases[] = {{"com.zoplin.app", false},    {"com.zoplin.app.dev", true},  {".dev", true},
               {"com.zoplin.appdev", false}, {"com.zoplin.app.DEV", false}, {"dev", false}};
  for (const auto& c : cases) EXPECT_EQ(context::instance::is_dev_identifier(c.id), c.dev) << c.id;
}

// An App whose refills stay on loopback: the fake service, and no feeds at all.
class StartupTest : public ::testing::Test {
 protected:
  App& make_app(const char* app_id = "com.zoplin.app") {
    app_ = std::make_unique<App>(platform::fake::make_platform(dir_.path()), app_id,
                                 test::local_options(sleeper_));
    return *app_;
  }
  void TearDown() override {
    if (app_) app::shutdown(*app_);
  }
  std::int64_t count(const std::string& sql) {
    auto conn = app_->db().conn();
    return db::read_int(*conn, sql).value_or(-1);
  }

  test::FakeService service_;
  test::ScopedEnv service_url_{generator::kServiceUrlEnv, service_.base_url().c_str()};
  test::TempDir dir_;
  runtime::ManualSleeper sleeper_;
  std::unique_ptr<App> app_;
};

TEST_F(StartupTest, OpensTheStoreRegistersTheBufferAndStartsThePoller) {
  App& app = make_app();
  test::LogCapture log;
  ASSERT_TRUE(app::run(app));
  auto path = dir_.path() / "data" / "com.zoplin.app" / "zoplin.db";
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_TRUE(log.contains("[zoplin] db ready at " + path.string()));
  EXPECT_FALSE(log.contains("DEV instance"));
  ASSERT_TRUE(app.try_db());
  EXPECT_EQ(count("PRAGMA user_version"), db::schema::kCurrentVersion);
  EXPECT_TRUE(app.try_runtime());
  EXPECT_TRUE(app.try_buffer_manager());
  EXPECT_TRUE(app.try_state<buffer::Poller>());
  // The poller's first pass runs at once: it stocks the generated kinds and records that news
  // found no feed items. The three runs are independent, so wait for all of them.
  const char* news_failed =
      "SELECT COUNT(*) FROM buffer_events WHERE usecase = 'news' AND "
      "detail = '{\"error\":\"no_feed_items\"}'";
  auto until = std::chrono::steady_clock::now() + 20s;
  while ((count("SELECT COUNT(*) FROM buffer_events WHERE event = 'refill_ok'") < 2 ||
          count(news_failed) < 1) &&
         std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(10ms);
  EXPECT_EQ(count("SELECT COUNT(*) FROM cards WHERE gen_source = 'openrouter'"), 40);
  EXPECT_EQ(count(news_failed), 1);
}

TEST_F(StartupTest, StopsWhenTheDataDirectoryIsUnavailable) {
  App& app = make_app();
  static_cast<platform::fake::FakePaths&>(*app.platform().paths).fail_data_dir = true;
  test::LogCapture log;
  auto r = app::run(app);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "data directory unavailable");
  EXPECT_FALSE(app.try_db());
  EXPECT_FALSE(app.try_runtime());
  app::shutdown(app);  // nothing to stop
}

TEST_F(StartupTest, ShutdownStopsTheRuntimeOnce) {
  App& app = make_app();
  ASSERT_TRUE(app::run(app));
  app::shutdown(app);
  app::shutdown(app);
  bool ran = false;
  app.runtime().spawn("after shutdown", [&] { ran = true; });
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(ran);
}

// Another program holds the daemon's port: the daemon says so and the rest comes up. Shutdown and
// the App's end then come at different points of the first passes (refills, maintenance, the
// agent check running on the pools), as when the user quits at once; under the sanitizers this
// is where a task left using state the App has let go of would be reported.
TEST_F(StartupTest, ADaemonPortInUseLeavesTheRestRunningAndEndsCleanly) {
  runtime::Runtime other;
  auto holder = http::Server::bind(other.io(), "127.0.0.1", 0);
  ASSERT_TRUE(holder) << holder.error();
  for (auto delay : {0ms, 5ms, 50ms, 200ms}) {
    SCOPED_TRACE(delay.count());
    auto daemon = std::make_shared<daemon::DaemonState>(holder->port());
    app_ = std::make_unique<App>(platform::fake::make_platform(dir_.path()), "com.zoplin.app",
                                 test::local_options(sleeper_, daemon));
    test::LogCapture log;
    ASSERT_TRUE(app::run(*app_));
    EXPECT_TRUE(log.contains("[zoplin] daemon failed: Address already in use"));
    EXPECT_EQ(daemon::daemon_error(), "Address already in use");
    EXPECT_EQ(daemon->port(), 0);
    EXPECT_TRUE(app_->try_state<buffer::Poller>());
    std::this_thread::sleep_for(delay);
    app::shutdown(*app_);
    app_.reset();
    daemon.reset();
  }
}

// The flag is process-wide and set once, so the development start runs in a child process.
TEST_F(StartupTest, DevelopmentInstancePrintsItsLine) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        test::LogCapture log;
        App& app = make_app("com.zoplin.app.dev");
        if (!app::run(app)) std::exit(1);
        bool line = log.lines().front() ==
                    "[zoplin] DEV instance: port=4243 dir=~/.zoplin-dev hook=zoplin-dev-hook.sh";
        app::shutdown(app);
        std::exit(line && context::instance::is_dev() && context::instance::daemon_port() == 4243
                      ? 0
                      : 2);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace zoplin
