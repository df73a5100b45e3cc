// Files: backed-up and atomic writes, backups, modes, symlinks and exclusive creation.
#include "util/files.hpp"

#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <functional>
#include <set>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/test_env.hpp"

namespace zoplin::util::files {
namespace {

using namespace std::chrono;

// Exercises the file helpers on real directories and judges them by what is left on disk: content,
// mode bits and often the full set of names, so that a forgotten temporary or stray backup fails
// the test. The Files fixture fixes the umask, the time zone and a clock that moves only when told
// to, which makes backup names predictable: 06:06:15Z plus nine hours gives the stamp
// 20261216150615. Failures are provoked by real means, such as a file size limit, a killed child
// process or a hard link. Cases that must change a file's owner run only as root.
constexpr util::SysTime kNoon = util::SysTime(seconds(1797401175));  // 2026-12-16T06:06:15Z

// The bits of the path itself: a link is not followed.
mode_t own_mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  // The mask drops the file type and keeps the permission bits along with setuid, setgid and
  // sticky.
  return st.st_mode & 07777;
}

// The set is sorted and holds bare names of one level only; the kill test relies on the order when
// it takes the first name as the backup.
std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

// A fixed umask and time zone ("JST-9" needs no zone database), restored afterwards.
class Files : public ::testing::Test {
 protected:
  void SetUp() override {
    old_umask_ = ::umask(022);
    const char* tz = std::getenv("TZ");
    // The value is copied before setenv, since the pointer from getenv may not outlive a change of
    // TZ. An unset TZ is kept apart from an empty one, so that TearDown can unset it again.
    old_tz_ = tz ? std::optional<std::string>(tz) : std::nullopt;
    ::setenv("TZ", "JST-9", 1);
    ::tzset();
  }
  void TearDown() override {
    ::umask(old_umask_);
    if (old_tz_)
      ::setenv("TZ", old_tz_->c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }
  fs::path at(const std::string& name) const { return dir_.path() / name; }

  test::TempDir dir_;
  util::ManualClock clock_{kNoon};

 private:
  mode_t old_umask_ = 022;
  std::optional<std::string> old_tz_;
};

TEST_F(Files, BackupNameReplacesTheLastExtensionWithTheLocalTimeStamp) {
  // The dot that starts ".bashrc" does not begin an extension, so the stamp is appended there,
  // while "a.b.c" loses only its last part.
  struct Case {
    const char* path;
    const char* want;
  } cases[] = {
      {"/h/.claude/settings.json", "/h/.claude/settings.bak-20261216150615"},
      {"/h/.codex/config.toml", "/h/.codex/config.bak-20261216150615"},
      {"/h/config", "/h/config.bak-20261216150615"},
      {"/h/.bashrc", "/h/.bashrc.bak-20261216150615"},
      {"/h/a.b.c", "/h/a.b.bak-20261216150615"},
  };
  for (const auto& c : cases) EXPECT_EQ(backup_name(c.path, kNoon), fs::path(c.want));
}

// Another user could otherwise edit the commands an agent runs: a new agent file and the folders
// made for it are the user's alone, under a lenient umask too.
TEST_F(Files, WriteBackedUpCreatesAMissingFilePrivateWithoutABackupWhateverTheUmask) {
  for (mode_t mask : {0000, 0002, 0022}) {
    SCOPED_TRACE(mask);
    ::umask(mask);
    const fs::path top = at(fmt::format("home-{:o}", mask));
    const fs::path path = top / ".claude" / "settings.json";
    auto r = write_backed_up(path, "{}\n", clock_);
    ASSERT_TRUE(r) << r.error();
    // Success with an empty optional means the file was written and there was nothing to back up.
    EXPECT_EQ(*r, std::nullopt);
    EXPECT_EQ(test::read_file(path), "{}\n");
    EXPECT_EQ(own_mode_of(path), 0600u);
    EXPECT_EQ(own_mode_of(path.parent_path()), 0700u);
    // Both missing levels must be private, not just the folder that holds the file.
    EXPECT_EQ(own_mode_of(top), 0700u);
    EXPECT_EQ(names_in(path.parent_path()), std::set<std::string>{"settings.json"});
  }
}

TEST_F(Files, AnOwnPrivateDirectoryIsMadeOrNarrowedAndAForeignOneRefused) {
  for (mode_t mask : {0000, 0002}) {
    SCOPED_TRACE(mask);
    ::umask(mask);
    const fs::path made = at(fmt::format("made-{:o}", mask)) / ".zoplin";
    ASSERT_TRUE(ensure_own_private_dir(made));
    EXPECT_EQ(own_mode_of(made), 0700u);
    EXPECT_EQ(own_mode_of(made.parent_path()), 0700u);
  }
  // Even 0701, where others may only pass through, counts as too wide.
  for (mode_t wide : {0777, 0775, 0755, 0701}) {
    SCOPED_TRACE(wide);
    const fs::path existing = at(fmt::format("wide-{:o}", wide));
    fs::create_directory(existing);
    // The mode is set by chmod, which ignores the umask, because the loop above has left one
    // behind.
    ASSERT_EQ(::chmod(existing.c_str(), wide), 0);
    ASSERT_TRUE(ensure_own_private_dir(existing));
    EXPECT_EQ(own_mode_of(existing), 0700u);
  }
  // The skip stands after the parts that need no root, so they have already run by now.
  if (::geteuid() != 0) GTEST_SKIP() << "giving a directory to another user needs root";
  const fs::path foreign = at("foreign");
  fs::create_directory(foreign);
  ASSERT_EQ(::chmod(foreign.c_str(), 0777), 0);
  ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
  auto r = ensure_own_private_dir(foreign);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), fmt::format("refusing to use {}: it belongs to another user (uid 65534)",
                                   foreign.string()));
  // The refusal comes before any change: the foreign directory keeps its 0777.
  EXPECT_EQ(own_mode_of(foreign), 0777u);
}

// A replace killed between its temporary file and the rename leaves the temporary file behind;
// the next start removes those, and only those.
TEST_F(Files, StaleTemporariesAreRemovedAndNothingElse) {
  for (const char* name : {"settings.zoplin-tmp-AbC123", "config.zoplin-tmp-x1Y2z3",
                           "settings.json", "settings.bak-20261216150615", "notes.tmp"})
    test::write_file(at(name), "x");
  fs::create_directory(at("dir.zoplin-tmp-keep"));
  fs::create_symlink(at("settings.json"), at("link.zoplin-tmp-keep"));
  // Two regular files carry the marker and are counted. The directory and the symbolic link carry
  // it as well but stay, so the name alone does not decide.
  EXPECT_EQ(remove_stale_temporaries(dir_.path()), 2u);
  EXPECT_EQ(names_in(dir_.path()),
            (std::set<std::string>{"settings.json", "settings.bak-20261216150615", "notes.tmp",
                                   "dir.zoplin-tmp-keep", "link.zoplin-tmp-keep"}));
  // A directory that does not exist counts as nothing to remove, not as a failure.
  EXPECT_EQ(remove_stale_temporaries(at("missing")), 0u);
}

TEST_F(Files, WriteBackedUpKeepsTheOldContentAndModeAndLeavesNoTemporaryFile) {
  auto path = at("settings.json");
  test::write_file(path, "old");
  // 0640 differs from the 0600 given to a new file, so the check below can tell a kept mode from
  // the default.
  fs::permissions(path, fs::perms(0640));
  auto r = write_backed_up(path, "new", clock_);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, at("settings.bak-20261216150615"));
  EXPECT_EQ(test::read_file(path), "new");
  EXPECT_EQ(test::read_file(**r), "old");
  EXPECT_EQ(own_mode_of(path), 0640u);
  EXPECT_EQ(names_in(dir_.path()),
            (std::set<std::string>{"settings.json", "settings.bak-20261216150615"}));
}

TEST_F(Files, ABurstOfWritesInOneSecondKeepsEveryBackup) {
  auto path = at("config.toml");
  test::write_file(path, "original");
  for (const char* next : {"two", "three", "four"})
    ASSERT_TRUE(write_backed_up(path, next, clock_));
  // Each backup holds what the file contained before that write. The first takes the plain stamp,
  // and later ones in the same second add -1 and -2; "four" is still only in the file itself.
  EXPECT_EQ(test::read_file(at("config.bak-20261216150615")), "original");
  EXPECT_EQ(test::read_file(at("config.bak-20261216150615-1")), "two");
  EXPECT_EQ(test::read_file(at("config.bak-20261216150615-2")), "three");
  // In a new second the plain stamp is free again, so the next backup has no suffix.
  clock_.advance(seconds(1));
  ASSERT_TRUE(write_backed_up(path, "five", clock_));
  EXPECT_EQ(test::read_file(at("config.bak-20261216150616")), "four");
  EXPECT_EQ(test::read_file(path), "five");
}

TEST_F(Files, ProtectedOrSharedFilesAreRefusedAndLeftAlone) {
  auto path = at("settings.json");
  // These files are refused outright: a replacement by rename would, for one, leave the other hard
  // link on the old bytes.
  struct Case {
    const char* name;
    std::function<void()> arrange;
    const char* why;
  } cases[] = {
      {"read-only", [&] { fs::permissions(path, fs::perms(0444)); }, "the file is read-only"},
      {"hard link", [&] { fs::create_hard_link(path, at("other-name")); }, "2 hard links"},
      {"other owner",
       [&] {
         if (::geteuid() == 0) {
           ASSERT_EQ(::chown(path.c_str(), 4321, 4321), 0);
         }
       },
       "belongs to another user (uid 4321)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (std::string_view(c.name) == "other owner" && ::geteuid() != 0) continue;  // needs chown
    // Both names are removed first, so a read-only mode, a second link or a foreign owner from the
    // previous round does not reach the next case.
    fs::remove(at("other-name"));
    fs::remove(path);
    test::write_file(path, "mine");
    c.arrange();
    auto r = write_backed_up(path, "new", clock_);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find(c.why), std::string::npos) << r.error();
    EXPECT_EQ(test::read_file(path), "mine");
    // The refusal has to come before a backup is made, or at least leave none behind.
    for (const auto& name : names_in(dir_.path())) EXPECT_EQ(name.find(".bak-"), std::string::npos);
  }
}

TEST_F(Files, WriteBackedUpWritesThroughASymbolicLinkAndKeepsIt) {
  auto real = at("dotfiles/claude/settings.json");
  test::write_file(real, "old");
  fs::permissions(real, fs::perms(0600));
  fs::create_directories(at(".claude"));
  auto link = at(".claude/settings.json");
  // A relative link is resolved from the folder that holds it, here .claude, not from the working
  // directory.
  fs::create_symlink("../dotfiles/claude/settings.json", link);

  auto r = write_backed_up(link, "new", clock_);
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(test::read_file(real), "new");
  EXPECT_EQ(own_mode_of(real), 0600u);
  // The backup lands beside the link the caller named, while the new content goes to the link's
  // target. The target's folder gains no extra file.
  EXPECT_EQ(*r, at(".claude/settings.bak-20261216150615"));
  EXPECT_EQ(test::read_file(**r), "old");
  EXPECT_EQ(names_in(real.parent_path()), std::set<std::string>{"settings.json"});
}

TEST_F(Files, WriteBackedUpCreatesTheTargetOfADanglingLink) {
  fs::create_directories(at("store"));
  // The link's target is missing but its folder exists, so the write has to create the file there
  // and leave the link in place.
  fs::create_symlink("store/config.toml", at("config.toml"));
  ASSERT_TRUE(write_backed_up(at("config.toml"), "x", clock_));
  EXPECT_TRUE(fs::is_symlink(at("config.toml")));
  EXPECT_EQ(test::read_file(at("store/config.toml")), "x");
}

// A file size limit makes the write of the first file fail (for root too) while it is set.
template <class F>
auto with_file_size_limit(rlim_t bytes, F f) {
  // The default action of SIGXFSZ ends the process. With the signal ignored, a write past the
  // limit returns an error that the code under test can report.
  auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  rlimit old_limit{};
  ::getrlimit(RLIMIT_FSIZE, &old_limit);
  rlimit small = old_limit;
  // Only the soft limit is lowered; the hard one stays, so the old value can be restored without
  // privileges.
  small.rlim_cur = bytes;
  EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // The limit holds for the whole process, so f should do nothing beyond the write under test.
  auto r = f();
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  ::signal(SIGXFSZ, old_handler);
  return r;
}

// The installer killed at any moment of a large rewrite: after the start's sweep of temporaries
// either the old file stands alone, or the new one with exactly one backup holding the old bytes.
TEST_F(Files, AWriteKilledAtAnyMomentKeepsABackupOnlyForAReplaceThatHappened) {
  // The two sizes, 256 KiB and 8 MiB, must differ, because the odd rounds recognise the new file
  // by its size.
  const std::string before(256 << 10, 'o');
  const std::string after(8 << 20, 'n');
  int replaced = 0;
  // Even rounds kill after round * round * 300 microseconds: at once in round 0, after 58,800 in
  // round 14. The square puts more of the kills early.
  for (int round = 0; round < 16; ++round) {
    SCOPED_TRACE(round);
    test::TempDir dir;
    const fs::path path = dir.path() / "settings.json";
    test::write_file(path, before);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit, so it does not run the parent's fixtures or exit handlers a
    // second time.
    if (child == 0) {
      (void)write_backed_up(path, after, clock_);
      ::_exit(0);
    }
    // Spread over the copy and the write; every other round right after the rename, where only
    // the naming of the backup is left.
    if (round % 2 == 0) {
      ::usleep(static_cast<useconds_t>(round * round * 300));
    } else {
      // The new file arrives by rename, so the size seen here jumps from the old to the full new
      // one, and a different size means the replace has happened.
      struct stat st {};
      while (::stat(path.c_str(), &st) != 0 || st.st_size == static_cast<off_t>(before.size()))
        std::this_thread::yield();
    }
    ::kill(child, SIGKILL);
    // Reaping the child makes sure it is gone before the sweep and the checks look at the
    // directory.
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    remove_stale_temporaries(dir.path());
    const auto names = names_in(dir.path());
    // With the old content still in place there must be no backup either, since one would suggest
    // a replace that never happened.
    if (test::read_file(path) == before) {
      EXPECT_EQ(names, std::set<std::string>{"settings.json"});
      continue;
    }
    ++replaced;
    EXPECT_EQ(test::read_file(path), after);
    ASSERT_EQ(names.size(), 2u);
    const fs::path backup = dir.path() / *names.begin();  // "settings.bak-…" sorts first
    EXPECT_TRUE(backup.filename().string().starts_with("settings.bak-")) << backup;
    EXPECT_EQ(test::read_file(backup), before);
  }
  EXPECT_GE(replaced, 8);   // the rounds that waited for the rename
  EXPECT_LT(replaced, 16);  // the first round kills before anything was written
}

TEST_F(Files, AFailedBackupWritesNothing) {
  auto path = at("settings.json");
  test::write_file(path, std::string(1000, 'o'));
  // The three new bytes would fit under the limit of 16, but the copy of the 1000 old ones does
  // not, so the failure falls on the backup.
  auto r = with_file_size_limit(16, [&] { return write_backed_up(path, "new", clock_); });
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("backup "), std::string::npos) << r.error();
  EXPECT_EQ(test::read_file(path), std::string(1000, 'o'));
  EXPECT_EQ(names_in(dir_.path()), std::set<std::string>{"settings.json"});
}

TEST_F(Files, AFailedWriteLeavesTheOriginalAndNoTemporaryFile) {
  auto path = at("settings.json");
  test::write_file(path, "old");
  // The sizes are the other way round here: the backup of three bytes fits and the new content of
  // 1000 fails.
  auto r = with_file_size_limit(
      16, [&] { return write_backed_up(path, std::string(1000, 'x'), clock_); });

  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("write "), std::string::npos) << r.error();
  EXPECT_EQ(test::read_file(path), "old");
  // The file was not replaced, so the backup made for it is gone too.
  EXPECT_EQ(names_in(dir_.path()), std::set<std::string>{"settings.json"});
}

TEST_F(Files, WriteBackedUpRefusesWhatItCannotWrite) {
  test::write_file(at("plain"), "file");
  fs::create_directories(at("a-directory"));
  // The first path has a regular file where a folder is needed; the second is itself a directory.
  for (const auto& path : {at("plain/settings.json"), at("a-directory")}) {
    auto r = write_backed_up(path, "x", clock_);
    EXPECT_FALSE(r) << path;
  }
  EXPECT_EQ(test::read_file(at("plain")), "file");
}

TEST_F(Files, WriteAtomicSetsTheModeAndReplacesALinkInsteadOfFollowingIt) {
  struct Case {
    mode_t mode;
  } cases[] = {{0600}, {0644}, {0755}};
  // The same file is rewritten with each mode in turn, so the mode asked for wins over the one
  // already there, unlike in write_backed_up.
  for (const auto& c : cases) {
    ASSERT_TRUE(write_atomic(at("token"), "secret", c.mode));
    EXPECT_EQ(own_mode_of(at("token")), c.mode);
    EXPECT_EQ(test::read_file(at("token")), "secret");
  }
  test::write_file(at("elsewhere"), "theirs");
  fs::create_symlink(at("elsewhere"), at("link"));
  ASSERT_TRUE(write_atomic(at("link"), "ours", 0600));
  EXPECT_FALSE(fs::is_symlink(at("link")));
  EXPECT_EQ(test::read_file(at("link")), "ours");
  EXPECT_EQ(test::read_file(at("elsewhere")), "theirs");
}

TEST_F(Files, WriteAtomicRemovesItsTemporaryFileWhenTheRenameFails) {
  // A file cannot be renamed over a directory, so the failure comes at the last step, when the
  // temporary file already exists.
  fs::create_directories(at("busy/child"));
  auto r = write_atomic(at("busy"), "x", 0600);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("rename "), std::string::npos) << r.error();
  EXPECT_EQ(names_in(dir_.path()), std::set<std::string>{"busy"});
}

TEST_F(Files, CreateNewGivesTheModeFromCreationAndNeverReplaces) {
  ::umask(0);  // the mode comes from the creation call, not from a lenient umask
  ASSERT_TRUE(create_new(at("secret"), "s3cret"));
  EXPECT_EQ(own_mode_of(at("secret")), 0600u);
  EXPECT_EQ(test::read_file(at("secret")), "s3cret");

  auto again = create_new(at("secret"), "other");
  ASSERT_FALSE(again);
  EXPECT_NE(again.error().find("File exists"), std::string::npos) << again.error();
  EXPECT_EQ(test::read_file(at("secret")), "s3cret");

  test::write_file(at("target"), "t");
  fs::create_symlink(at("target"), at("planted"));
  // An existing link counts as an existing file, so nothing is written through it to the target.
  EXPECT_FALSE(create_new(at("planted"), "x"));
  EXPECT_EQ(test::read_file(at("target")), "t");
}

TEST_F(Files, ReadAllHonoursTheCapExactly) {
  test::write_file(at("f"), std::string(100'000, 'a'));
  auto exact = read_all(at("f"), 100'000);
  ASSERT_TRUE(exact) << exact.error();
  EXPECT_EQ(exact->size(), 100'000u);
  // The cap is inclusive: 100,000 bytes pass at 100,000. One byte over is an error, not a
  // shortened result.
  auto over = read_all(at("f"), 99'999);
  ASSERT_FALSE(over);
  EXPECT_NE(over.error().find("larger than 99999 bytes"), std::string::npos) << over.error();
}

TEST_F(Files, AMissingFileIsNothingForReadIfExistsAndAnErrorForReadAll) {
  auto maybe = read_if_exists(at("missing"), 10);
  ASSERT_TRUE(maybe);
  // The outer Result succeeds and the optional inside is empty, which keeps a missing file apart
  // from a failed read.
  EXPECT_EQ(*maybe, std::nullopt);
  auto all = read_all(at("missing"), 10);
  ASSERT_FALSE(all);
  EXPECT_NE(all.error().find("No such file"), std::string::npos) << all.error();
  fs::create_directories(at("dir"));
  // Only absence counts as nothing; a directory under that name is an error.
  EXPECT_FALSE(read_if_exists(at("dir"), 10));
}

TEST_F(Files, AFifoIsRefusedWithoutWaitingForAWriter) {
  ASSERT_EQ(::mkfifo(at("fifo").c_str(), 0600), 0);
  auto r = read_if_exists(at("fifo"), 10);  // a blocking open would never return
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("not a regular file"), std::string::npos) << r.error();
}

}  // namespace
}  // namespace zoplin::util::files
