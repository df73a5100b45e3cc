// The per-user directory, the hook scripts, the token and the agents' files that the program makes,
// under lenient umasks, and what another user on the machine can do to them.
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "daemon/token.hpp"
#include "hooks/claude.hpp"
#include "hooks/codex.hpp"
#include "hooks/scripts.hpp"
#include "platform/fake/fake_platform.hpp"
#include "support/other_user.hpp"
#include "support/test_env.hpp"
#include "util/process.hpp"

namespace zoplin::test {
namespace {

namespace fs = std::filesystem;

// Sets the umask for the test's length.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(old_); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t old_;
};

struct Home {
  TempDir root;
  App app{platform::fake::make_platform(root.path()), "com.zoplin.app"};
  fs::path home = *app.platform().paths->home();
  fs::path dir = home / ".zoplin";
};

TEST(PrivateFiles, MadeForTheUserAloneWhateverTheUmask) {
  for (mode_t mask : {0000, 0002}) {
    SCOPED_TRACE(mask);
    ScopedUmask umask(mask);
    Home h;
    fs::create_directories(h.home / ".codex");
    ASSERT_TRUE(hooks::install_claude(h.app));
    ASSERT_TRUE(hooks::install_codex(h.app));
    ASSERT_TRUE(daemon::auth::init_token(*h.app.platform().paths));
    EXPECT_EQ(mode_of(h.dir), 0700u);
    EXPECT_EQ(mode_of(h.dir / "zoplin-hook.sh"), 0755u);
    EXPECT_EQ(mode_of(h.dir / "zoplin-codex-notify.sh"), 0755u);
    EXPECT_EQ(mode_of(h.dir / "daemon_token"), 0600u);
    EXPECT_EQ(mode_of(h.home / ".claude"), 0700u);
    EXPECT_EQ(mode_of(h.home / ".claude" / "settings.json"), 0600u);
    EXPECT_EQ(mode_of(h.home / ".codex" / "config.toml"), 0600u);
  }
}

// The directory of an earlier version, made under a lenient umask, is narrowed at the next
// refresh; the token written into it afterwards is private too.
TEST(PrivateFiles, AWideDirectoryOfOursIsNarrowed) {
  for (mode_t wide : {0777, 0775}) {
    SCOPED_TRACE(wide);
    Home h;
    fs::create_directories(h.dir);
    ASSERT_EQ(::chmod(h.dir.c_str(), wide), 0);
    hooks::refresh_scripts(h.app);
    EXPECT_EQ(mode_of(h.dir), 0700u);
    ASSERT_EQ(::chmod(h.dir.c_str(), wide), 0);
    ASSERT_TRUE(daemon::auth::init_token(*h.app.platform().paths));
    EXPECT_EQ(mode_of(h.dir), 0700u);
  }
}

// Another user who could write into the directory could rename a script of theirs over ours and
// have it run as the user at the next prompt: with the directory as it was, that works; after a
// refresh it is refused.
TEST(PrivateFiles, AnotherUserCannotReplaceTheHookScriptOnceRefreshed) {
  ZOPLIN_REQUIRE_OTHER_USER();
  Home h;
  fs::create_directories(h.dir);
  // The test's own directories let anyone pass, as a home directory commonly does.
  for (fs::path p = h.home; p != p.root_path() && p.has_relative_path(); p = p.parent_path()) {
    if (p == fs::temp_directory_path()) break;
    ::chmod(p.c_str(), 0755);
  }
  ASSERT_EQ(::chmod(h.dir.c_str(), 0777), 0);
  ASSERT_TRUE(hooks::ensure_scripts(h.app));
  ASSERT_EQ(::chmod(h.dir.c_str(), 0777), 0);  // as an older version left it
  const std::string swap =
      "printf 'echo owned' > \"$0/evil\" && mv -f \"$0/evil\" \"$0/zoplin-hook.sh\"";
  auto before = util::run_process(as_other_user({"/bin/sh", "-c", swap, h.dir.string()}), {});
  ASSERT_TRUE(before) << before.error();
  ASSERT_TRUE(before->success()) << "the control swap failed: " << before->err;
  ASSERT_EQ(read_file(h.dir / "zoplin-hook.sh"), "echo owned");

  hooks::refresh_scripts(h.app);
  auto after = util::run_process(as_other_user({"/bin/sh", "-c", swap, h.dir.string()}), {});
  ASSERT_TRUE(after) << after.error();
  EXPECT_FALSE(after->success());
  EXPECT_THAT(read_file(h.dir / "zoplin-hook.sh"), ::testing::StartsWith("#!/bin/sh"));
}

// A directory of another user is not ours to narrow or to fill: neither scripts nor the token go
// there, and the reason reaches the log and the health view's texts.
TEST(PrivateFiles, ADirectoryOfAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a directory to another user needs root";
  Home h;
  fs::create_directories(h.dir);
  ASSERT_EQ(::chmod(h.dir.c_str(), 0777), 0);
  ASSERT_EQ(::chown(h.dir.c_str(), kOtherUid, kOtherUid), 0);
  const std::string why =
      "refusing to use " + h.dir.string() + ": it belongs to another user (uid 65534)";
  EXPECT_EQ(hooks::ensure_scripts(h.app).error(), why);
  LogCapture log;
  hooks::refresh_scripts(h.app);
  EXPECT_EQ(log.lines(), std::vector<std::string>{"[zoplin][hooks] script refresh failed: " + why});
  write_file(h.dir / "daemon_token", "planted");
  std::string file_error;
  ASSERT_TRUE(daemon::auth::init_token(*h.app.platform().paths, &file_error));
  EXPECT_EQ(file_error, why);
  daemon::auth::remove_stale_token_file(*h.app.platform().paths);
  EXPECT_EQ(read_file(h.dir / "daemon_token"), "planted");  // neither replaced nor removed
  fs::remove(h.dir / "daemon_token");
  EXPECT_TRUE(fs::is_empty(h.dir));
  EXPECT_EQ(mode_of(h.dir), 0777u);
}

// A write killed between its temporary file and the rename leaves the file behind in the agent's
// folder; the next start removes it there and in the scripts directory, and only it.
TEST(PrivateFiles, TemporaryFilesOfAnInterruptedWriteAreRemovedAtTheNextStart) {
  Home h;
  for (const char* name : {".claude/settings.zoplin-tmp-Ab12Cd", ".codex/config.zoplin-tmp-Xy34Zw",
                           ".zoplin/daemon_token.zoplin-tmp-Qq0000", ".claude/settings.json",
                           ".codex/config.toml", ".claude/settings.tmp"})
    write_file(h.home / name, "x");
  LogCapture log;
  hooks::remove_stale_temporaries(h.app);
  EXPECT_FALSE(fs::exists(h.home / ".claude/settings.zoplin-tmp-Ab12Cd"));
  EXPECT_FALSE(fs::exists(h.home / ".codex/config.zoplin-tmp-Xy34Zw"));
  EXPECT_FALSE(fs::exists(h.home / ".zoplin/daemon_token.zoplin-tmp-Qq0000"));
  for (const char* kept : {".claude/settings.json", ".codex/config.toml", ".claude/settings.tmp"})
    EXPECT_TRUE(fs::exists(h.home / kept)) << kept;
  EXPECT_EQ(log.lines().size(), 3u);
  EXPECT_THAT(log.lines()[0],
              ::testing::StartsWith("[zoplin][hooks] removed 1 temporary file(s) of an "
                                    "interrupted write in "));
}

}  // namespace
}  // namespace zoplin::test
