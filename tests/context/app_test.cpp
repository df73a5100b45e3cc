// The application context: what it is made with, and the fixed state start-up sets.
#include "context/app.hpp"

#include <gtest/gtest.h>

#include "db/db.hpp"
#include "platform/fake/fake_platform.hpp"
#include "runtime/sleeper.hpp"
#include "support/fake_app.hpp"
#include "support/test_env.hpp"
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
