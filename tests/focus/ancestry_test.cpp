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

TEST(AncestryEnviron, ReadsAPositiveWindowId) {
  using namespace std::string_literals;
  struct Case {
    std::string environ;
    std::optional<std::uint64_t> window;
  };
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
  test::FakeProc proc_{dir_.path()};
};

TEST_F(AncestryWalk, LooksAtTwelveProcessesAtMost) {
  proc_.chain(100, 20, 1);
  auto chain = walk(proc_.root(), 100);
  ASSERT_EQ(chain.size(), kMaxSteps);
  EXPECT_EQ(chain.front().pid, 100U);
  EXPECT_EQ(chain.back().pid, 111U);
}

TEST_F(AncestryWalk, StopsBeforeInitAndAtAnUnreadableOrSelfParent) {
  proc_.chain(100, 3, 1);
  EXPECT_THAT(pids(walk(proc_.root(), 100)), ElementsAre(100, 101, 102));
  EXPECT_THAT(walk(proc_.root(), 1), IsEmpty());
  EXPECT_THAT(walk(proc_.root(), 0), IsEmpty());

  proc_.add(200, 201);  // 201 has no stat: the walk ends with 201 itself looked at
  EXPECT_THAT(pids(walk(proc_.root(), 200)), ElementsAre(200, 201));
  proc_.add(300, 300);
  EXPECT_THAT(pids(walk(proc_.root(), 300)), ElementsAre(300));
  test::write_file(proc_.root() / "400" / "stat", "garbage");
  EXPECT_THAT(pids(walk(proc_.root(), 400)), ElementsAre(400));
  EXPECT_THAT(pids(walk(proc_.root(), 500)), ElementsAre(500));  // no such process
}

TEST_F(AncestryWalk, CarriesEachProcesssWindowHint) {
  proc_.add(10, 11, "claude", {"WINDOWID=77"});
  proc_.add(11, 12, "sh (login)", {"PATH=/bin"});
  proc_.add(12, 1, "xterm");
  EXPECT_THAT(walk(proc_.root(), 10),
              ElementsAre(Step{10, 77}, Step{11, std::nullopt}, Step{12, std::nullopt}));
}

TEST(AncestryWalkLive, ReachesThisProcessFromTheRealProc) {
  auto chain = walk("/proc", static_cast<std::uint32_t>(::getpid()));
  ASSERT_FALSE(chain.empty());
  EXPECT_EQ(chain.front().pid, static_cast<std::uint32_t>(::getpid()));
  if (chain.size() > 1) {
    EXPECT_EQ(chain[1].pid, static_cast<std::uint32_t>(::getppid()));
  }
}

}  // namespace
}  // namespace zoplin::focus::ancestry
