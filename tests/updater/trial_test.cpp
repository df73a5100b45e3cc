// The first starts of a new version: the install records the trial, each start counts, a run that
// is up ends it, and a version whose first two starts failed is rolled back with the reason kept.
#include "updater/trial.hpp"

#include <fcntl.h>

#include <fstream>

#include <gmock/gmock.h>

#include "support/update_kit.hpp"
#include "util/unique_fd.hpp"

namespace zoplin::updater::trial {
namespace {

namespace fs = std::filesystem;

struct Installed {
  test::TempDir dir;
  fs::path root = dir.path() / "zoplin";

  // 0.1.0 installed, then 0.2.0 over it by the install.
  Installed() {
    test::make_install(root, "0.1.0");
    const auto archive = dir.path() / "a.tar.gz";
    std::ofstream(archive, std::ios::binary) << test::TarBuilder::program("0.2.0").gz();
    auto staging = Staging::create(root);
    util::UniqueFd fd(::open(archive.c_str(), O_RDONLY));
    FsSteps steps;
    auto r = install_archive(root, *staging, fd.get(), "0.2.0", steps);
    if (!r) ADD_FAILURE() << r.error();
  }
};

TEST(Trial, TwoStartsThatNeverCameUpRollBackAndTheReasonIsKept) {
  Installed in;
  auto state = read(in.root);
  ASSERT_TRUE(state);
  EXPECT_EQ(state->version, "0.2.0");
  EXPECT_EQ(state->replaced, "0.1.0");
  EXPECT_EQ(state->starts, 0);
  // Another version starting (the old one, still running until its restart) counts nothing.
  EXPECT_EQ(note_start(in.root, "0.1.0"), Start::normal);
  EXPECT_EQ(note_start(in.root, "0.2.0"), Start::counted);
  EXPECT_EQ(note_start(in.root, "0.2.0"), Start::counted);
  EXPECT_EQ(read(in.root)->starts, 2);
  EXPECT_EQ(note_start(in.root, "0.2.0"), Start::roll_back);

  test::LogCapture log;
  FsSteps steps;
  auto r = roll_back(in.root, *read(in.root), "it did not come up", steps);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(test::current_program(in.root), "#!/bin/sh\necho 0.1.0\n");
  EXPECT_TRUE(fs::exists(in.root / "versions" / "0.2.0"));  // kept: nothing is removed here
  const std::string text = "0.2.0 rolled back to 0.1.0: it did not come up";
  EXPECT_EQ(last_failure(in.root), text);
  EXPECT_TRUE(log.contains("[zoplin][update] " + text));
  // The rolled-back version is no longer on trial; a second rollback has nothing to undo.
  EXPECT_EQ(note_start(in.root, "0.2.0"), Start::normal);
  EXPECT_FALSE(roll_back(in.root, *read(in.root), "again", steps));
  EXPECT_EQ(test::current_program(in.root), "#!/bin/sh\necho 0.1.0\n");
}

TEST(Trial, ARunThatCameUpEndsTheTrial) {
  Installed in;
  EXPECT_EQ(note_start(in.root, "0.2.0"), Start::counted);
  test::LogCapture log;
  confirm(in.root, "0.1.0");  // not the version on trial
  EXPECT_TRUE(read(in.root));
  confirm(in.root, "0.2.0");
  EXPECT_FALSE(read(in.root));
  EXPECT_TRUE(log.contains("[zoplin][update] 0.2.0 is up"));
  EXPECT_EQ(last_failure(in.root), std::nullopt);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(note_start(in.root, "0.2.0"), Start::normal);
}

// A trial whose swap never happened, or an install changed by hand since, is not acted on.
TEST(Trial, ATrialOfAVersionThatIsNotCurrentCountsNothing) {
  Installed in;
  test::make_install(in.root, "0.1.0");  // current back on 0.1.0 by other means
  EXPECT_EQ(note_start(in.root, "0.2.0"), Start::normal);
  EXPECT_EQ(read(in.root)->starts, 0);
  FsSteps steps;
  EXPECT_FALSE(roll_back(in.root, *read(in.root), "why", steps));
}

TEST(Trial, AStateFileThatIsNotOneIsIgnored) {
  for (const char* text : {"", "not json", "[]", R"({"version":"0.2.0"})",
                           R"({"version":"0.2.0","replaced":"0.1.0","starts":"1"})"}) {
    SCOPED_TRACE(text);
    Installed in;
    std::ofstream(state_file(in.root), std::ios::trunc) << text;
    EXPECT_FALSE(read(in.root));
    EXPECT_EQ(note_start(in.root, "0.2.0"), Start::normal);
    EXPECT_EQ(last_failure(in.root), std::nullopt);
  }
}

}  // namespace
}  // namespace zoplin::updater::trial
