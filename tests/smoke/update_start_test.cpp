// The zoplin executable as an update meets it: `--version` answers without touching a file or a
// display, and a newly installed version whose first two starts fail, desktop or headless, is
// rolled back at its third, which starts the version it replaced instead.
#include <filesystem>
#include <fstream>

#include <gmock/gmock.h>

#include "context/build_config.hpp"
#include "support/test_env.hpp"
#include "updater/trial.hpp"
#include "util/process.hpp"

namespace zoplin {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

fs::path program() { return fs::read_symlink("/proc/self/exe").parent_path() / "zoplin"; }

TEST(ZoplinUpdateStart, VersionPrintsTheVersionAndTouchesNothing) {
  test::TempDir dir;
  const auto home = dir.path() / "home";
  fs::create_directories(home);
  test::ScopedEnv h("HOME", home.c_str());
  test::ScopedEnv data("XDG_DATA_HOME", (home / "data").c_str());
  test::ScopedEnv config("XDG_CONFIG_HOME", (home / "config").c_str());
  test::ScopedEnv cache("XDG_CACHE_HOME", (home / "cache").c_str());
  test::ScopedEnv display("DISPLAY", nullptr);
  test::ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
  for (const char* extra : {"", "--headless"}) {
    SCOPED_TRACE(extra);
    std::vector<std::string> argv = {program().string(), "--version"};
    if (*extra) argv.emplace_back(extra);
    auto run = util::run_process(argv);
    ASSERT_TRUE(run) << run.error();
    EXPECT_TRUE(run->success()) << run->err;
    EXPECT_EQ(run->out, std::string(build::kVersion) + "\n");
    EXPECT_EQ(run->err, "");
    EXPECT_TRUE(fs::is_empty(home));
  }
}

// The store cannot open (its data directory would be under a file), so each start fails after it
// was counted; the third goes back to the replaced version, a script that says how it was run. On
// the desktop the start counts before the display is asked for (there is none here).
TEST(ZoplinUpdateStart, ANewVersionThatFailsItsFirstTwoStartsIsRolledBack) {
  for (const char* mode : {"--headless", ""}) {
    SCOPED_TRACE(*mode ? mode : "desktop");
    test::TempDir dir;
    const auto root = dir.path() / "zoplin";
    const auto bin = root / "versions" / build::kVersion / "bin";
    fs::create_directories(bin);
    fs::copy_file(program(), bin / "zoplin");
    const auto old_bin = root / "versions" / "0.0.1" / "bin";
    fs::create_directories(old_bin);
    const auto marker = dir.path() / "old-started";
    std::ofstream(old_bin / "zoplin") << "#!/bin/sh\necho \"$@\" > " << marker.string() << "\n";
    fs::permissions(old_bin / "zoplin", fs::perms(0755));
    fs::create_symlink(fs::path("versions") / build::kVersion, root / "current");
    ASSERT_TRUE(updater::trial::begin(root, build::kVersion, "0.0.1"));
    std::ofstream(dir.path() / "not-a-dir") << "";
    test::ScopedEnv data("XDG_DATA_HOME", (dir.path() / "not-a-dir").c_str());
    test::ScopedEnv home("HOME", dir.path().c_str());
    test::ScopedEnv keychain("ZOPLIN_TEST_KEYCHAIN", "1");
    test::ScopedEnv display("DISPLAY", nullptr);
    test::ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);

    std::vector<std::string> argv = {(root / "current" / "bin" / "zoplin").string()};
    if (*mode) argv.emplace_back(mode);
    for (int start = 1; start <= 2; ++start) {
      SCOPED_TRACE(start);
      auto run = util::run_process(argv);
      ASSERT_TRUE(run) << run.error();
      EXPECT_NE(run->exit_code, 0) << run->out << run->err;
      EXPECT_EQ(updater::trial::read(root)->starts, start);
      EXPECT_FALSE(fs::exists(marker));
    }
    auto run = util::run_process(argv);
    ASSERT_TRUE(run) << run.error();
    EXPECT_TRUE(run->success()) << run->out << run->err;
    const std::string why = fmt::format(
        "{} rolled back to 0.0.1: it did not come up in its first 2 starts", build::kVersion);
    EXPECT_THAT(run->out, HasSubstr("[zoplin][update] " + why));
    // The old version, started as this one was.
    EXPECT_EQ(test::read_file(marker), std::string(mode) + "\n");
    EXPECT_EQ(fs::read_symlink(root / "current"), fs::path("versions/0.0.1"));
    EXPECT_EQ(updater::trial::last_failure(root), why);
  }
}

}  // namespace
}  // namespace zoplin
