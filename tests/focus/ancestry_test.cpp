// The parent walk over a directory laid out like /proc.
#include "focus/ancestry.hpp"

#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/fake_proc.hpp"
#include "support/test_env.hpp"

namespace zoplin::focus::ancestry {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The parsers are fed literal texts in the form of /proc's stat and environ files, and the walks
// run over a made-up process tree in a temporary directory. A walk lists a process and its
// ancestors with their window hints; a lineage also records start times, so that a pid given to
// another program can be told from the process once seen. The last two tests run the same
// functions on the real /proc, with this process as the start. This helper reduces a walk to its
// pids where the hints do not matter.
std::vector<std::uint32_t> pids(const std::vector<Step>& chain) {
  std::vector<std::uint32_t> out;
  for (const auto& s : chain) out.push_back(s.pid);
  return out;
}

TEST(AncestryStat, TheParentFollowsTheStateAfterTheLastParenthesis) {
  struct Case {
    std::string stat;
    std::optional<std::uint32_t> parent;
  };
  // The name may itself hold parentheses and blanks, so only the last ")" ends it: in "42 (a) S 9)
  // R 8 42" the name is "a) S 9" and the parent 8, where stopping at the first ")" would give 9.
  // The largest 32-bit value, 4294967295, is still read; one more is refused and does not wrap to
  // 0.
  const Case cases[] = {
      {"42 (bash) S 7 42 42 0", 7},
      {"42 (my (odd) name) S 7 42", 7},   // parentheses inside the name
      {"42 (a) S 9) R 8 42", 8},          // a name ending in ") S 9"
      {"42 (tmux: server) S 1 42\n", 1},  // blanks inside the name
      {"42 (x) S 4294967295 1", 4294967295U},
      {"42 (x) S 4294967296 1", std::nullopt},
      {"42 (x) S -1 1", std::nullopt},
      {"42 (x) S", std::nullopt},
      {"42 (x)", std::nullopt},
      {"42 x S 7", std::nullopt},  // no parenthesis at all
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stat);
    EXPECT_EQ(parent_from_stat(c.stat), c.parent);
  }
}

TEST(AncestryStat, TheStartTimeIsFieldTwentyTwo) {
  // These are fields 7 to 21. The pid, the name, the state and three ids before them make six, so
  // the number that follows the tail is field 22.
  const std::string tail = " 0 -1 4194560 100 0 0 0 1 1 0 0 20 0 1 0 ";
  struct Case {
    std::string stat;
    std::optional<std::uint64_t> start;
  };
  // The start is a 64-bit count: 18446744073709551615 is the largest that fits and one more gives
  // nothing. Trailing letters, as in "12a", void the whole number instead of yielding 12.
  const Case cases[] = {
      {"42 (bash) S 7 42 42" + tail + "109943 1234 56\n", 109943},
      {"42 (a) S 9) R 8 42 42" + tail + "77 1", 77},  // counted after the last parenthesis
      {"42 (x y) S 7 42 42" + tail + "18446744073709551615\n", 18446744073709551615ULL},
      {"42 (x) S 7 42 42" + tail + "18446744073709551616", std::nullopt},
      {"42 (x) S 7 42 42" + tail + "12a", std::nullopt},
      {"42 (x) S 7 42 42" + tail, std::nullopt},  // cut short
      {"42 (x) S 7", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stat);
    EXPECT_EQ(start_from_stat(c.stat), c.start);
  }
}

TEST(AncestryEnviron, ReadsAPositiveWindowId) {
  using namespace std::string_literals;
  struct Case {
    std::string environ;
    std::optional<std::uint64_t> window;
  };
  // The entries are split by NUL bytes, so the texts need the s suffix; built from a plain
  // literal, a string would end at its first NUL. "XWINDOWID=5" shows that the name must match
  // from the start of an entry, and zero, hexadecimal or a trailing blank count as no window.
  const Case cases[] = {
      {"HOME=/h\0WINDOWID=41943046\0TERM=xterm\0"s, 41943046},
      {"WINDOWID=12"s, 12},  // no final NUL
      {"XWINDOWID=5\0"s, std::nullopt},
      {"WINDOWID=\0"s, std::nullopt},
      {"WINDOWID=0\0"s, std::nullopt},
      {"WINDOWID=0x400\0"s, std::nullopt},
      {"WINDOWID=12 \0"s, std::nullopt},
      {"HOME=/h\0"s, std::nullopt},
      {""s, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.environ);
    EXPECT_EQ(window_from_environ(c.environ), c.window);
  }
}

class AncestryWalk : public ::testing::Test {
 protected:
  test::TempDir dir_;
  // Built from dir_'s path, so it has to be declared after dir_.
  test::FakeProc proc_{dir_.path()};
};

TEST_F(AncestryWalk, LooksAtTwelveProcessesAtMost) {
  // Twenty processes in a row from pid 100 are more than the limit, so the walk ends at 111, the
  // twelfth.
  proc_.chain(100, 20, 1);
  auto chain = walk(proc_.root(), 100);
  ASSERT_EQ(chain.size(), kMaxSteps);
  EXPECT_EQ(chain.front().pid, 100U);
  EXPECT_EQ(chain.back().pid, 111U);
}

TEST_F(AncestryWalk, StopsBeforeInitAndAtAnUnreadableOrSelfParent) {
  proc_.chain(100, 3, 1);
  // The chain's last process has init as its parent; init is neither listed here nor accepted as a
  // start.
  EXPECT_THAT(pids(walk(proc_.root(), 100)), ElementsAre(100, 101, 102));
  EXPECT_THAT(walk(proc_.root(), 1), IsEmpty());
  EXPECT_THAT(walk(proc_.root(), 0), IsEmpty());

  proc_.add(200, 201);  // 201 has no stat: the walk ends with 201 itself looked at
  EXPECT_THAT(pids(walk(proc_.root(), 200)), ElementsAre(200, 201));
  // A process that names itself as parent would otherwise repeat until the step limit.
  proc_.add(300, 300);
  EXPECT_THAT(pids(walk(proc_.root(), 300)), ElementsAre(300));
  // The pid asked for is listed even if its stat cannot be parsed or does not exist; only the step
  // to a parent needs the file.
  test::write_file(proc_.root() / "400" / "stat", "garbage");
  EXPECT_THAT(pids(walk(proc_.root(), 400)), ElementsAre(400));
  EXPECT_THAT(pids(walk(proc_.root(), 500)), ElementsAre(500));  // no such process
}

TEST_F(AncestryWalk, CarriesEachProcesssWindowHint) {
  proc_.add(10, 11, "claude", {"WINDOWID=77"});
  proc_.add(11, 12, "sh (login)", {"PATH=/bin"});
  proc_.add(12, 1, "xterm");
  // A process without WINDOWID, or with no environment given, stays in the chain with an empty
  // hint.
  EXPECT_THAT(walk(proc_.root(), 10),
              ElementsAre(Step{10, 77}, Step{11, std::nullopt}, Step{12, std::nullopt}));
}

TEST_F(AncestryWalk, ALineageResumesAtTheFirstProcessThatStillRunsAsItself) {
  // The hook's `sh -c` (10) under the agent (11), its shell (12) and the terminal (13).
  proc_.add(10, 11, "sh");
  proc_.add(11, 12, "claude");
  proc_.add(12, 13, "bash");
  proc_.add(13, 1, "xterm");
  const Lineage lineage = record(proc_.root(), 10);
  EXPECT_EQ(lineage, (Lineage{10, {{10, 1010}, {11, 1011}, {12, 1012}, {13, 1013}}}));
  EXPECT_EQ(first_running(proc_.root(), lineage), 10U);

  proc_.remove(10);  // the hook's shell ended with the hook
  EXPECT_EQ(first_running(proc_.root(), lineage), 11U);
  // Pid 11 exists again, but its start is 5000 and not the recorded 1011, so it is passed over and
  // 12, still at 1012, is found.
  proc_.add(11, 40, "make", {}, 5000);  // the agent exited and its id went to another program
  EXPECT_EQ(first_running(proc_.root(), lineage), 12U);
  proc_.remove(12);
  // With 10 and 12 gone and 11 and 13 reused, no link matches both pid and start, and the answer
  // is empty.
  proc_.add(13, 1, "vim", {}, 6000);
  EXPECT_EQ(first_running(proc_.root(), lineage), std::nullopt);
}

TEST_F(AncestryWalk, ALineageStopsWhereAProcessCannotBeRead) {
  proc_.chain(100, 20, 1);
  EXPECT_EQ(record(proc_.root(), 100).links.size(), kMaxSteps);
  EXPECT_EQ(record(proc_.root(), 500), (Lineage{500, {}}));  // exited before the report was read
  EXPECT_EQ(first_running(proc_.root(), Lineage{500, {}}), std::nullopt);
  EXPECT_EQ(record(proc_.root(), 1), (Lineage{1, {}}));
  // walk lists 201 in the same situation; a lineage leaves it out, since without a stat it has no
  // start time to be recognised by.
  proc_.add(200, 201);  // 201 is gone: it is no longer 200's parent that was
  EXPECT_EQ(record(proc_.root(), 200), (Lineage{200, {{200, 1200}}}));
  // This stat has a readable parent but stops short of the start time, so not even the first link
  // is recorded.
  test::write_file(proc_.root() / "300" / "stat", "300 (x) S 1");
  EXPECT_EQ(record(proc_.root(), 300), (Lineage{300, {}}));
}

TEST(AncestryWalkLive, ReachesThisProcessFromTheRealProc) {
  auto chain = walk("/proc", static_cast<std::uint32_t>(::getpid()));
  ASSERT_FALSE(chain.empty());
  EXPECT_EQ(chain.front().pid, static_cast<std::uint32_t>(::getpid()));
  // The chain may hold this process alone, as when its parent is init, so the parent is checked
  // only if a second step exists.
  if (chain.size() > 1) {
    EXPECT_EQ(chain[1].pid, static_cast<std::uint32_t>(::getppid()));
  }
}

TEST(AncestryWalkLive, ARealLineageStartsWithThisProcessAndItsParent) {
  const auto self = static_cast<std::uint32_t>(::getpid());
  const Lineage lineage = record("/proc", self);
  ASSERT_GE(lineage.links.size(), 1U);
  EXPECT_EQ(lineage.links[0].pid, self);
  EXPECT_GT(lineage.links[0].start, 0U);
  // This process is still running with the start time just recorded, so the search must stop at
  // the first link.
  EXPECT_EQ(first_running("/proc", lineage), self);
  if (lineage.links.size() > 1) {
    EXPECT_EQ(lineage.links[1].pid, static_cast<std::uint32_t>(::getppid()));
  }
}

}  // namespace
}  // namespace zoplin::focus::ancestry
