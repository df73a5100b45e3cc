#include "app/startup.hpp"

#include <gtest/gtest.h>

#include "db/db.hpp"
#include "instance.hpp"
#include "platform/fake/fake_paths.hpp"
#include "platform/fake/fake_platform.hpp"
#include "support/test_env.hpp"

namespace zoplin {
namespace {

TEST(Instance, DevelopmentIdentifiers) {
  struct Case {
    const char* id;
    bool dev;
  } cases[] = {{"com.zoplin.app", false}, {"com.zoplin.app.dev", true}, {".dev", true},
               {"com.zoplin.appdev", false}, {"com.zoplin.app.DEV", false}, {"dev", false}};
  for (const auto& c : cases) EXPECT_EQ(instance::is_dev_identifier(c.id), c.dev) << c.id;
}

TEST(Startup, OpensTheStoreInTheDataDirectoryAndRegistersIt) {
  test::TempDir dir;
  App app(platform::fake::make_platform(dir.path()), "com.zoplin.app");
  test::LogCapture log;
  ASSERT_TRUE(startup::run(app));
  auto path = dir.path() / "data" / "com.zoplin.app" / "zoplin.db";
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(log.lines().back(), "[zoplin] db ready at " + path.string());
  EXPECT_FALSE(log.contains("DEV instance"));
  auto db = app.try_state<db::Db>();
  ASSERT_TRUE(db);
  EXPECT_EQ(*db::read_int(*db->conn(), "PRAGMA user_version"), 2);
}

TEST(Startup, StopsWhenTheDataDirectoryIsUnavailable) {
  test::TempDir dir;
  auto platform = platform::fake::make_platform(dir.path());
  static_cast<platform::fake::FakePaths&>(*platform.paths).fail_data_dir = true;
  App app(std::move(platform), "com.zoplin.app");
  test::LogCapture log;
  auto r = startup::run(app);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "data directory unavailable");
  EXPECT_FALSE(app.try_state<db::Db>());
}

// The flag is process-wide and set once, so the development start runs in a child process.
TEST(StartupDeathTest, DevelopmentInstancePrintsItsLine) {
  EXPECT_EXIT(
      {
        test::TempDir dir;
        test::LogCapture log;
        App app(platform::fake::make_platform(dir.path()), "com.zoplin.app.dev");
        if (!startup::run(app)) std::exit(1);
        bool line = log.lines().front() ==
                    "[zoplin] DEV instance: port=4243 dir=~/.zoplin-dev hook=zoplin-dev-hook.sh";
        std::exit(line && instance::is_dev() && instance::daemon_port() == 4243 ? 0 : 2);
      },
      ::testing::ExitedWithCode(0),
      "");
}

}  // namespace
}  // namespace zoplin
