// Clearing the install root: staging of runs that died, link temporaries and the versions older
// than the one kept for a rollback, never the running or the previous version, and a failed
// removal costs only that entry.
#include "updater/prune.hpp"

#include <set>

#include <gmock/gmock.h>

#include "support/test_env.hpp"
#include "support/update_kit.hpp"

namespace zoplin::updater {
namespace {

using namespace std::chrono_literals;

// Fails the removal of paths whose file name is listed.
class RefusingSteps : public FsSteps {
 public:
  // The names are bare file names, so an entry is refused in whichever directory it lies.
  explicit RefusingSteps(std::set<std::string> refused) : refused_(std::move(refused)) {}
  Result<void> remove_all(const fs::path& path) override {
    // Answers before the real removal, so a refused entry stays whole; renames and links are not
    // affected.
    if (refused_.contains(path.filename().string())) return Err{"injected remove failure"};
    return FsSteps::remove_all(path);
  }

 private:
  std::set<std::string> refused_;
};

// Lists one level only, and as a set, since a directory is read in no particular order.
std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// The inner directory has to come first: creating it sets dir's write time to now, which would
// undo the age.
void make_dir_aged(const fs::path& dir, std::chrono::seconds age) {
  fs::create_directories(dir / "unpacked");
  fs::last_write_time(dir, fs::file_time_type::clock::now() - age);
}

TEST(Prune, StagingOfDeadRunsGoesAndYoungStagingStays) {
  test::TempDir dir;
  const fs::path root = dir.path() / "zoplin";
  test::make_install(root, "0.1.0");
  // One minute past the limit is already stale, while the staging of 10 minutes below may belong
  // to a run still at work.
  make_dir_aged(root / ".update-dead01", kStaleStagingAge + 1min);
  make_dir_aged(root / ".update-dead02", kStaleStagingAge + 1h);
  make_dir_aged(root / ".update-live01", 10min);
  // This link is brand new and still has to go: the age limit holds for staging only. Its target
  // must survive, so the removal may not follow the link.
  fs::create_symlink("versions/0.1.0", root / ".current-0badc0de");
  // A leading dot alone does not make an entry one of the updater's, so this one stays.
  fs::create_directories(root / ".keep");

  test::LogCapture log;
  // The refused entry is stale as well, so it stays only because of the injected failure, and
  // .update-dead01 must go regardless.
  RefusingSteps steps({".update-dead02"});
  remove_stale_staging(root, steps);
  EXPECT_EQ(names_in(root), (std::set<std::string>{".keep", ".update-dead02", ".update-live01",
                                                   "current", "versions"}));
  EXPECT_TRUE(log.contains("could not remove " + (root / ".update-dead02").string() +
                           ": injected remove failure"));
  EXPECT_EQ(test::current_program(root), "#!/bin/sh\necho 0.1.0\n");

  // The next pass takes what the failure left; a root that cannot be listed is only logged.
  FsSteps plain;
  remove_stale_staging(root, plain);
  EXPECT_FALSE(fs::exists(root / ".update-dead02"));
  remove_stale_staging(dir.path() / "missing", plain);
  EXPECT_TRUE(log.contains("could not list " + (dir.path() / "missing").string()));
}

TEST(Prune, VersionsOlderThanThePreviousGoExceptTheRunningOne) {
  struct Case {
    const char* name;
    std::string previous;
    std::string running;
    std::set<std::string> refused;
    std::set<std::string> left;
  };
  // Besides plain versions there are a pre-release, a name that is no version, and 0.0.1, which is
  // made as a link below.
  const std::set<std::string> all{"0.0.5", "0.0.8", "0.0.9-rc.1", "0.1.0",
                                  "0.2.0", "0.3.0", "notes",      "0.0.1"};
  // The limit is the previous version, not the current 0.2.0. With previous 0.1.0 and running
  // 0.0.5, the directories below the limit are 0.0.5, 0.0.8 and 0.0.9-rc.1; the running one is
  // spared, so two go. When 0.1.0 is itself the running one, 0.0.5 goes too. 0.3.0 is never below
  // the limit and stays.
  const Case cases[] = {
      {"older ones go",
       "0.1.0",
       "0.0.5",
       {},
       {"0.0.5", "0.1.0", "0.2.0", "0.3.0", "notes", "0.0.1"}},
      {"a failed removal keeps only that one",
       "0.1.0",
       "0.0.5",
       {"0.0.8"},
       {"0.0.5", "0.0.8", "0.1.0", "0.2.0", "0.3.0", "notes", "0.0.1"}},
      {"the previous is the running one",
       "0.1.0",
       "0.1.0",
       {},
       {"0.1.0", "0.2.0", "0.3.0", "notes", "0.0.1"}},
      {"a previous that is no version removes nothing", "notes", "", {}, all},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const fs::path root = dir.path() / "zoplin";
    for (const auto& v : all)
      if (v != "0.0.1") fs::create_directories(root / "versions" / v / "bin");
    // A link in versions/ is not a version directory of ours: left alone.
    fs::create_symlink(dir.path(), root / "versions" / "0.0.1");
    // Adds the program to the existing 0.2.0 directory and makes it current, so the check at the
    // end has something to read.
    test::make_install(root, "0.2.0");
    RefusingSteps steps(c.refused);
    prune_versions(root, c.previous, c.running, steps);
    EXPECT_EQ(names_in(root / "versions"), c.left);
    EXPECT_EQ(test::current_program(root), "#!/bin/sh\necho 0.2.0\n");
  }
}

TEST(Prune, CurrentVersionDirReadsOnlyALinkIntoVersions) {
  test::TempDir dir;
  const fs::path root = dir.path() / "zoplin";
  // Root does not exist yet, and that counts as having no current version, not as an error.
  EXPECT_EQ(current_version_dir(root), std::nullopt);
  test::make_install(root, "0.1.0");
  EXPECT_EQ(current_version_dir(root), "0.1.0");
  // Removes the link itself, not the version it points to.
  fs::remove(root / "current");
  // /usr exists, so the link is turned down for pointing outside versions and not for being
  // broken.
  fs::create_symlink("/usr", root / "current");
  EXPECT_EQ(current_version_dir(root), std::nullopt);
}

}  // namespace
}  // namespace zoplin::updater
