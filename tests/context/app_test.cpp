// The application context: what it is made with, the fixed state start-up sets, and the state it
// holds for the features.
#include "context/app.hpp"

#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "db/db.hpp"
#include "focus/raise.hpp"
#include "platform/fake/fake_platform.hpp"
#include "runtime/sleeper.hpp"
#include "support/fake_app.hpp"
#include "support/test_env.hpp"
#include "tray/menu.hpp"
#include "updater/restart.hpp"
#include "util/clock.hpp"

namespace zoplin {
namespace {

TEST(AppContext, MadeWithoutOptionsItRunsOnTheSystemClockAndTheRealSleeper) {
  test::TempDir dir;
  App app(platform::fake::make_platform(dir.path()), "com.zoplin.app");
  EXPECT_EQ(&app.clock(), &util::system_clock());
  EXPECT_EQ(&app.sleeper(), &runtime::real_sleeper());
  EXPECT_EQ(app.refill_sources(), nullptr);
  EXPECT_FALSE(app.try_daemon_state());
  EXPECT_FALSE(app.dev_instance());
  EXPECT_TRUE(App(platform::fake::make_platform(dir.path()), "com.zoplin.app.dev").dev_instance());
}

TEST(AppContext, TheFirstValueSetStays) {
  util::ManualClock clock{util::SysTime{}};
  test::FakeApp fake(AppOptions{.clock = &clock});
  EXPECT_EQ(&fake.app().clock(), &clock);
  auto second = std::make_shared<db::Db>(test::memory_db());
  EXPECT_EQ(fake.app().set_db(second).get(), &fake.db());
  EXPECT_EQ(&fake.app().db(), &fake.db());
}

// The first call makes the value; a later one gets it and leaves its arguments unused, and a look
// that finds none makes none.
TEST(AppContext, FeatureStateIsMadeOnceByTheFirstCallThatAsks) {
  test::FakeApp fake;
  App& app = fake.app();
  EXPECT_EQ(app.try_state<focus::FocusQueue>(), nullptr);
  auto first = app.state<focus::FocusQueue>(focus::RaiseOptions{"/first"});
  auto again = app.state<focus::FocusQueue>(focus::RaiseOptions{"/second"});
  EXPECT_EQ(again, first);
  EXPECT_EQ(app.state<focus::FocusQueue>(), first);
  EXPECT_EQ(app.try_state<focus::FocusQueue>(), first);
  EXPECT_EQ(first->options().proc_root, "/first");
}

// Says, as the App lets go of what holds it, whether the App's database was still there.
class Farewell {
 public:
  Farewell(App& app, std::vector<std::string>& said, std::string name)
      : app_(app), said_(said), name_(std::move(name)) {}
  ~Farewell() { said_.push_back(name_ + (app_.try_db() ? " with the database" : " without it")); }
  Farewell(const Farewell&) = delete;
  Farewell& operator=(const Farewell&) = delete;

 private:
  App& app_;
  std::vector<std::string>& said_;
  std::string name_;
};

class FarewellMenu final : public tray::menu::TrayMenu {
 public:
  FarewellMenu(App& app, std::vector<std::string>& said) : farewell_(app, said, "menu") {}
  void build(App&, const tray::menu::Modes&) override {}
  void rebuild(App&) override {}
  void set_switch(App&, std::size_t, bool) override {}

 private:
  Farewell farewell_;
};

// The feature state goes from the last listed up (a periodic task before the state its passes
// read), all of it while the fixed state is still there.
TEST(AppContext, FeatureStateGoesFromTheLastListedUpBeforeTheFixedState) {
  test::TempDir dir;
  std::vector<std::string> said;
  {
    App app(platform::fake::make_platform(dir.path()), "com.zoplin.app");
    app.set_db(std::make_shared<db::Db>(test::memory_db()));
    app.state<tray::menu::InstalledMenu>(std::make_shared<FarewellMenu>(app, said));
    auto hook = std::make_shared<Farewell>(app, said, "restart hook");
    app.state<updater::RestartHook>(updater::RestartHook{[hook](App&) {}, nullptr});
  }
  EXPECT_THAT(said,
              ::testing::ElementsAre("restart hook with the database", "menu with the database"));
}

// Asking for state start-up never set is a programming error, reported with the state's name.
TEST(AppContextDeath, StateNeverSetAbortsWithItsName) {
  test::TempDir dir;
  App app(platform::fake::make_platform(dir.path()), "com.zoplin.app");
  EXPECT_DEATH(app.db(), "managed state missing: database");
  EXPECT_DEATH(app.runtime(), "managed state missing: runtime");
  EXPECT_DEATH(app.session_manager(), "managed state missing: session manager");
  EXPECT_DEATH(app.overlay_state(), "managed state missing: overlay state");
  EXPECT_DEATH(app.buffer_manager(), "managed state missing: buffer manager");
  EXPECT_DEATH(app.daemon_state(), "managed state missing: daemon state");
}

}  // namespace
}  // namespace zoplin
