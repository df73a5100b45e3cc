// Start-up's part for the agent waits: the hook scripts, the maintenance task, the display
// migration, the managed state of the waits, the overlay panel and the daemon, in that order.
#include <algorithm>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/maintenance.hpp"
#include "app/startup.hpp"
#include "buffer/refill.hpp"
#include "daemon/server.hpp"
#include "generator/service.hpp"
#include "http/client.hpp"
#include "overlay/state.hpp"
#include "platform/fake/fake_platform.hpp"
#include "runtime/sleeper.hpp"
#include "sessions/manager.hpp"
#include "support/health_body.hpp"
#include "support/local_options.hpp"
#include "support/test_env.hpp"

namespace zoplin {
namespace {

namespace fs = std::filesystem;

class StartupWaits : public ::testing::Test {
 protected:
  StartupWaits() { fs::create_directories(root_.path() / "home"); }
  ~StartupWaits() override { app::shutdown(app_); }

  // Where the first line containing `needle` stands in the log, or -1.
  long position(const std::string& needle) const {
    auto lines = log_.lines();
    auto it = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) {
      return l.find(needle) != std::string::npos;
    });
    return it == lines.end() ? -1 : it - lines.begin();
  }

  test::TempDir root_;
  test::ScopedEnv service_{generator::kServiceUrlEnv, "http://127.0.0.1:9"};
  runtime::ManualSleeper sleeper_;
  test::LogCapture log_;
  // Refills pause in virtual time and fetch no feed, the daemon serves on a free port.
  std::shared_ptr<daemon::DaemonState> daemon_ =
      std::make_shared<daemon::DaemonState>(std::uint16_t{0});
  App app_{platform::fake::make_platform(root_.path()), "com.zoplin.app",
           test::local_options(sleeper_, daemon_)};
};

TEST_F(StartupWaits, EveryPartIsUpAndInItsOrderWhenStartUpReturns) {
  ASSERT_TRUE(app::run(app_));
  EXPECT_TRUE(app_.try_session_manager());
  EXPECT_TRUE(app_.try_overlay_state());
  EXPECT_EQ(app_.try_overlay_state()->wait_id(), std::nullopt);
  EXPECT_TRUE(app_.try_state<app::Maintenance>());
  EXPECT_EQ(app_.try_daemon_state(), daemon_);

  const fs::path dir = root_.path() / "home" / ".zoplin";
  EXPECT_TRUE(fs::exists(dir / "zoplin-hook.sh"));
  EXPECT_TRUE(fs::exists(dir / "zoplin-codex-notify.sh"));
  EXPECT_EQ(test::read_file(dir / "daemon_token").size(), 48u);

  const long db = position("[zoplin] db ready at ");
  const long hooks = position("[zoplin][hooks] scripts refreshed at " + dir.string());
  const long panel = position("[zoplin][spike] overlay panel ready");
  const long daemon = position("[zoplin] daemon listening on http://127.0.0.1:");
  EXPECT_GE(db, 0);
  EXPECT_LT(db, hooks);
  EXPECT_LT(hooks, panel);
  EXPECT_LT(panel, daemon);
  EXPECT_THAT(platform::fake::overlay_panel(app_.platform()).calls(),
              ::testing::ElementsAre("convert"));

  // Serving as soon as start-up has returned.
  ASSERT_NE(daemon_->port(), 0);
  auto client = http::Client::create();
  ASSERT_TRUE(client);
  auto health = client->get("http://127.0.0.1:" + std::to_string(daemon_->port()) + "/health");
  ASSERT_TRUE(health) << health.error();
  EXPECT_EQ(health->body, test::health_body());

  app::shutdown(app_);
  EXPECT_TRUE(daemon_->wait_stopped(std::chrono::milliseconds(0)));
}

TEST_F(StartupWaits, AMissingOverlayWindowStopsTheStartBeforeTheDaemon) {
  platform::fake::overlay_panel(app_.platform()).set_exists(false);
  auto r = app::run(app_);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "overlay window not found");
  EXPECT_EQ(daemon_->port(), 0);
  EXPECT_FALSE(log_.contains("daemon listening"));
}

}  // namespace
}  // namespace zoplin
