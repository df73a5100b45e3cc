// Extraction of update archives: a program tree unpacks, and every hostile entry is refused
// without anything landing outside the target.
#include "updater/archive.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>

#include <gmock/gmock.h>

#include "support/update_kit.hpp"
#include "util/unique_fd.hpp"

namespace zoplin::updater {
namespace {

using test::TarBuilder;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

// Writes the bytes to a file and extracts them at construction. The members depend on their order,
// since `into` is built from `dir`.
struct Unpacked {
  test::TempDir dir;
  // Two levels below the temporary directory, so an entry that climbs out by one or two steps
  // still lands where the tests can look for it.
  fs::path into = dir.path() / "root" / "unpacked";
  Result<void> result = ok();

  Unpacked(const std::string& gz, const ExtractLimits& limits = {}) {
    fs::create_directories(into);
    const auto file = dir.path() / "a.tar.gz";
    // The stream is a temporary: it is flushed and closed at the end of this statement, before the
    // file is opened for reading.
    std::ofstream(file, std::ios::binary) << gz;
    util::UniqueFd fd(::open(file.c_str(), O_RDONLY));
    result = extract(fd.get(), into, limits);
  }
};

TEST(Archive, UnpacksAProgramTreeWithoutWriteBitsForOthersOrSetuid) {
  // Mode 06777 asks for setuid, setgid and full rights for everyone.
  auto gz = TarBuilder::program("0.2.0").file("./share/extra", "x", 06777).gz();
  Unpacked u(gz);
  ASSERT_TRUE(u.result) << u.result.error();
  struct stat st {};
  ASSERT_EQ(::stat((u.into / "bin" / "zoplin").c_str(), &st), 0);
  EXPECT_TRUE(st.st_mode & S_IXUSR);
  ASSERT_EQ(::stat((u.into / "share" / "extra").c_str(), &st), 0);
  // The mask 07022 covers setuid, setgid and the sticky bit (07000) plus write for group and
  // others (022). None of them may survive.
  EXPECT_EQ(st.st_mode & 07022, 0u);
}

TEST(Archive, RefusesHostileEntries) {
  struct Case {
    const char* name;
    TarBuilder archive;
    const char* error;
  };
  // Starting from a valid program tree makes sure that the refusal comes from the added entry and
  // not from a missing bin/zoplin.
  auto base = [] { return TarBuilder::program("x"); };
  const Case cases[] = {
      {"dot-dot", base().file("../escaped", "x"), "outside its directory"},
      {"dot-dot inside", base().file("bin/../../escaped", "x"), "outside its directory"},
      {"absolute", base().file("/tmp/escaped", "x"), "absolute path"},
      {"symlink out", base().symlink("share/out", "/etc"), "link or special file"},
      {"symlink in", base().symlink("share/in", "version.txt"), "link or special file"},
      {"hard link", base().hardlink("share/hard", "/etc/passwd"), "link or special file"},
      {"device", base().device("share/dev"), "link or special file"},
      {"fifo", base().fifo("share/fifo"), "link or special file"},
      {"no program", TarBuilder().dir("bin").file("bin/other", "x"), "no bin/zoplin"},
      {"program is a directory", TarBuilder().dir("bin/zoplin"), "no bin/zoplin"},
      {"not an archive", TarBuilder(), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The builder in the last case is only a placeholder; plain text is unpacked instead. Its
    // expected error is empty, which matches any message, so only the refusal counts.
    auto gz = std::string(c.name) == "not an archive" ? std::string("garbage") : c.archive.gz();
    Unpacked u(gz);
    ASSERT_FALSE(u.result);
    EXPECT_THAT(u.result.error(), HasSubstr(c.error));
    // Both "../escaped" and "bin/../../escaped" would resolve to root/escaped, one level above the
    // target.
    EXPECT_FALSE(fs::exists(u.dir.path() / "root" / "escaped"));
    EXPECT_FALSE(fs::exists(u.dir.path() / "escaped"));
  }
}

TEST(Archive, RefusesAnArchiveOverItsLimits) {
  ExtractLimits limits;
  limits.max_bytes = 1 << 20;
  // The entry claims 2 MiB (2 << 20) against a limit of 1 MiB, which the message gives as 1048576
  // bytes.
  Unpacked big(TarBuilder::program("x").sparse_size("share/big", 2 << 20).gz(), limits);
  ASSERT_FALSE(big.result);
  EXPECT_THAT(big.result.error(), HasSubstr("more than 1048576 bytes"));

  // Back to the defaults first, so that only the entry count can cause the second refusal.
  limits = {};
  limits.max_entries = 3;
  Unpacked many(TarBuilder::program("x").file("a", "").file("b", "").gz(), limits);
  ASSERT_FALSE(many.result);
  EXPECT_THAT(many.result.error(), HasSubstr("more than 3 entries"));
}

}  // namespace
}  // namespace zoplin::updater
