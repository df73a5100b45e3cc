// The install swap: the new program must run as the signed version, then it becomes current in
// one rename, the old one stays, and a failure at any filesystem step leaves the old tree in use.
#include "updater/install.hpp"

#include <fcntl.h>

#include <fstream>

#include <gmock/gmock.h>

#include "support/update_kit.hpp"
#include "updater/layout.hpp"
#include "updater/program_check.hpp"
#include "util/unique_fd.hpp"

namespace zoplin::updater {
namespace {

namespace fs = std::filesystem;

// Fails the n-th step (counting from 1) and passes the others to the real filesystem.
class FailingSteps : public FsSteps {
 public:
  // Steps are counted across rename, symlink and remove_all together, so a number beyond what a
  // run takes injects nothing.
  explicit FailingSteps(int fail_at) : fail_at_(fail_at) {}
  Result<void> rename(const fs::path& from, const fs::path& to) override {
    // The count is taken before the real call, so a failed step leaves the filesystem untouched.
    if (next()) return Err{"injected rename failure"};
    return FsSteps::rename(from, to);
  }
  Result<void> symlink(const fs::path& target, const fs::path& link) override {
    if (next()) return Err{"injected symlink failure"};
    return FsSteps::symlink(target, link);
  }
  Result<void> remove_all(const fs::path& path) override {
    if (next()) return Err{"injected remove failure"};
    return FsSteps::remove_all(path);
  }
  // Includes the failed step, and is public so that a test can check how many steps a run took.
  int calls = 0;

 private:
  // The count only grows, so exactly one call can match; whatever runs after the injected failure,
  // such as clearing up, reaches the real filesystem.
  bool next() { return ++calls == fail_at_; }
  int fail_at_;
};

// The members' order matters: root and archive are initialised from dir, so dir has to be declared
// before them.
struct Install {
  test::TempDir dir;
  fs::path root = dir.path() / "zoplin";
  fs::path archive = dir.path() / "a.tar.gz";

  Install() {
    test::make_install(root, "0.1.0");
    // The temporary stream closes at the end of this statement, so the whole archive is on disk
    // before run() opens it.
    std::ofstream(archive, std::ios::binary) << test::TarBuilder::program("0.2.0").gz();
  }
  // Each call makes its own staging. The staging and the descriptor are locals, so both are
  // already destroyed when a test looks at root afterwards.
  Result<void> run(FsSteps& steps, const std::string& version = "0.2.0") {
    auto staging = Staging::create(root);
    if (!staging) return Err{staging.error()};
    util::UniqueFd fd(::open(archive.c_str(), O_RDONLY));
    return install_archive(root, *staging, fd.get(), version, steps);
  }
};

TEST(Install, SwapsCurrentKeepsThePreviousVersionAndCleansTheStaging) {
  Install in;
  FsSteps steps;
  auto r = in.run(steps);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(test::current_program(in.root), "#!/bin/sh\necho 0.2.0\n");
  // read_symlink answers the link's stored text, so this also pins the target as relative to root.
  EXPECT_EQ(fs::read_symlink(in.root / "current"), fs::path("versions/0.2.0"));
  EXPECT_TRUE(fs::exists(in.root / "versions" / "0.1.0" / "bin" / "zoplin"));
  for (const auto& e : fs::directory_iterator(in.root))
    EXPECT_THAT(e.path().filename().string(), ::testing::Not(::testing::StartsWith(".")));
  // Installing the version that is already current changes nothing.
  EXPECT_TRUE(in.run(steps));
  EXPECT_EQ(test::current_program(in.root), "#!/bin/sh\necho 0.2.0\n");
}

TEST(Install, AFailureAtEachStepLeavesTheOldTreeOrTheNewOne) {
  // A leftover versions/0.2.0 of an earlier failed run makes the remove step part of the path.
  for (int fail_at = 1; fail_at <= 4; ++fail_at) {
    SCOPED_TRACE(fail_at);
    Install in;
    // The leftover holds no program, so making it current by mistake would show up when the
    // program is read below.
    fs::create_directories(in.root / "versions" / "0.2.0" / "half");
    FailingSteps steps(fail_at);
    auto r = in.run(steps);
    // Read through current after every outcome: step 1 fails the removal, 2 the move into
    // versions, 3 the new link and 4 the rename over current.
    const auto program = test::current_program(in.root);
    EXPECT_TRUE(program == "#!/bin/sh\necho 0.1.0\n" || program == "#!/bin/sh\necho 0.2.0\n")
        << program;
    // An injected failure may still end in success, but only with the new program current; an
    // error must mean that the old one still is.
    if (r) {
      EXPECT_EQ(program, "#!/bin/sh\necho 0.2.0\n");
    } else {
      EXPECT_EQ(program, "#!/bin/sh\necho 0.1.0\n");
      EXPECT_TRUE(fs::exists(in.root / "versions" / "0.1.0" / "bin" / "zoplin"));
    }
  }
  // Every step ran once on the way (remove, rename, link, rename): a fifth never fails.
  Install in;
  fs::create_directories(in.root / "versions" / "0.2.0");
  // One more than the path has, so these steps only count.
  FailingSteps steps(5);
  EXPECT_TRUE(in.run(steps));
  // This ties the loop's upper bound to the real path: if the install gains a step, this fails
  // until the loop covers it too.
  EXPECT_EQ(steps.calls, 4);
}

TEST(Install, TheSwapFailingIsReportedAsTheMoveFailure) {
  Install in;
  FailingSteps steps(2);  // no leftover: rename, then the link
  auto r = in.run(steps);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Failed to move the new version into place");
  // Step 1 had already moved the new version into versions, so the failed link has to take that
  // move back.
  EXPECT_FALSE(fs::exists(in.root / "versions" / "0.2.0"));
}

// The new program is run before the swap: one that cannot run here, fails, or names another
// version is never made current, and nothing of it stays.
TEST(Install, AProgramThatDoesNotRunAsTheSignedVersionIsRefusedBeforeTheSwap) {
  struct Case {
    const char* name;
    // A std::string because the first program contains zero bytes, at which a plain C string would
    // end.
    std::string program;
    int mode;
    const char* error;
  };
  // The first literal is split because a hex escape takes every hex digit that follows, and the E
  // would be read as part of it. Its length of 7 is given explicitly and 64 zero bytes follow, 71
  // in all. In the last row the output begins with the right version, yet the extra line is enough
  // for a refusal.
  const Case cases[] = {
      {"not a program",
       std::string("\x7f"
                   "ELF\x02\x01\x01",
                   7) +
           std::string(64, '\0'),
       0755, "the new program does not run"},
      {"not executable", "#!/bin/sh\necho 0.2.0\n", 0644, "the new program does not run"},
      {"exits non-zero", "#!/bin/sh\necho 0.2.0\nexit 3\n", 0755, "exited with status 3"},
      {"killed", "#!/bin/sh\nkill -9 $$\n", 0755, "ended by signal 9"},
      {"another version", "#!/bin/sh\necho 0.1.9\n", 0755,
       "the new program says it is \"0.1.9\", not the signed 0.2.0"},
      {"more than the version", "#!/bin/sh\necho 0.2.0; echo extra\n", 0755, "says it is"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Install in;
    // Replaces the good archive that the fixture wrote, with the mode of the case stored in the
    // tar entry.
    std::ofstream(in.archive, std::ios::binary | std::ios::trunc)
        << test::TarBuilder().dir("bin").file("bin/zoplin", c.program, c.mode).gz();
    FsSteps steps;
    auto r = in.run(steps);
    ASSERT_FALSE(r);
    EXPECT_THAT(r.error(), ::testing::HasSubstr(c.error));
    EXPECT_EQ(fs::read_symlink(in.root / "current"), fs::path("versions/0.1.0"));
    EXPECT_FALSE(fs::exists(in.root / "versions" / "0.2.0"));
    // A refused program must not leave an update state behind either, as it never became current.
    EXPECT_FALSE(fs::exists(in.root / "update-state.json"));
    for (const auto& e : fs::directory_iterator(in.root))
      EXPECT_THAT(e.path().filename().string(), ::testing::Not(::testing::StartsWith(".")));
  }
}

TEST(Install, AProgramThatDoesNotAnswerInTimeIsRefused) {
  test::TempDir dir;
  const auto program = dir.path() / "zoplin";
  // exec makes the sleep take over the shell's process, so stopping the started process stops the
  // sleep as well.
  std::ofstream(program) << "#!/bin/sh\nexec sleep 30\n";
  fs::permissions(program, fs::perms(0755));
  const auto start = std::chrono::steady_clock::now();
  auto r = check_program(program, "0.2.0", std::chrono::milliseconds(300));
  // The bound lies well above the 300 ms limit, to allow for a slow machine, and well below the 30
  // s sleep, so waiting for the program to finish would fail here.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  ASSERT_FALSE(r);
  EXPECT_THAT(r.error(), ::testing::HasSubstr("timed out"));
}

TEST(Layout, OnlyAWritablePerUserInstallIsUpdatable) {
  test::TempDir dir;
  const auto root = dir.path() / "zoplin";
  const auto exe = test::make_install(root, "0.1.0");
  auto r = layout::updatable_root(exe);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, root);
  EXPECT_THAT(layout::updatable_root("/usr/bin/zoplin").error(),
              ::testing::HasSubstr("is not a per-user install"));
  if (::geteuid() != 0) {  // root writes everywhere
    // Without the write bit no entry can be created or renamed in root, which an install needs.
    fs::permissions(root, fs::perms(0555));
    EXPECT_THAT(layout::updatable_root(exe).error(), ::testing::HasSubstr("is not writable"));
    // Restored so that root's entries can be removed again when the temporary directory is
    // cleared.
    fs::permissions(root, fs::perms(0755));
  }
  EXPECT_EQ(layout::default_root("/home/u"), fs::path("/home/u/.local/opt/zoplin"));
}

TEST(Layout, ALaunchersRootIsWhatTheLauncherPathWasMadeOf) {
  const fs::path root = "/home/u/.local/opt/zoplin";
  // Nothing is created on disk in this test, so the answer rests on the path's text alone.
  EXPECT_EQ(*layout::root_of_launcher(layout::launcher(root)), root);
  // Near misses: a versioned path instead of current, another program name, a missing bin, and a
  // path outside such a root.
  for (const char* other : {"/home/u/.local/opt/zoplin/versions/0.1.0/bin/zoplin",
                            "/home/u/.local/opt/zoplin/current/bin/zoplin-service",
                            "/home/u/.local/opt/zoplin/current/zoplin", "/usr/bin/zoplin"}) {
    SCOPED_TRACE(other);
    EXPECT_THAT(layout::root_of_launcher(other).error(),
                ::testing::HasSubstr("is not a per-user install's current/bin/zoplin"));
  }
}

}  // namespace
}  // namespace zoplin::updater
