// The automatic connection's memory of a failure: when an agent is tried again, and which failures
// are news worth a log line.
#include "hooks/connect_backoff.hpp"

#include <gtest/gtest.h>

#include "support/test_env.hpp"

namespace zoplin::hooks {
namespace {

using namespace std::chrono_literals;

const util::SysTime kStart = util::SysTime(std::chrono::seconds(1797401175));
const FileIdentity kFile{1, 42, 100, 7};

// The same failure of an unchanged file: each retry waits twice as long as the last, up to an
// hour; the first failure only is news.
TEST(ConnectBackoff, TheSameFailureWaitsTwiceAsLongEachTimeUpToAnHour) {
  ConnectBackoff backoff;
  util::SysTime now = kStart;
  EXPECT_TRUE(backoff.due("claude_code", kFile, now));
  EXPECT_TRUE(backoff.failed("claude_code", kFile, "busy", now));
  const std::chrono::seconds waits[] = {30s, 60s, 120s, 240s, 480s, 960s, 1920s, 3600s, 3600s};
  for (auto wait : waits) {
    SCOPED_TRACE(wait.count());
    EXPECT_FALSE(backoff.due("claude_code", kFile, now + wait - 1s));
    now += wait;
    EXPECT_TRUE(backoff.due("claude_code", kFile, now));
    EXPECT_FALSE(backoff.failed("claude_code", kFile, "busy", now));
  }
  EXPECT_TRUE(backoff.due("codex", kFile, now));  // the other agent is not held back
}

TEST(ConnectBackoff, AChangedFileOrAnotherFailureIsNewsAndStartsOver) {
  struct Case {
    const char* what;
    FileIdentity file;
    const char* text;
    bool news;
  } cases[] = {
      {"the same", kFile, "busy", false},
      {"rewritten in place", FileIdentity{1, 42, 100, 8}, "busy", true},
      {"another size", FileIdentity{1, 42, 101, 7}, "busy", true},
      {"replaced by another file", FileIdentity{1, 43, 100, 7}, "busy", true},
      {"gone", FileIdentity{}, "busy", true},
      {"another failure", kFile, "read-only", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ConnectBackoff backoff;
    ASSERT_TRUE(backoff.failed("claude_code", kFile, "busy", kStart));
    // A changed file is tried at once; an unchanged one waits.
    EXPECT_EQ(backoff.due("claude_code", c.file, kStart + 1s), c.file != kFile);
    EXPECT_EQ(backoff.failed("claude_code", c.file, c.text, kStart + 1s), c.news);
    // News waits the first delay again; a repeat waits twice the last.
    const auto wait = c.news ? 30s : 60s;
    EXPECT_FALSE(backoff.due("claude_code", c.file, kStart + 1s + wait - 1s));
    EXPECT_TRUE(backoff.due("claude_code", c.file, kStart + 1s + wait));
  }
  ConnectBackoff backoff;
  ASSERT_TRUE(backoff.failed("claude_code", kFile, "busy", kStart));
  backoff.succeeded("claude_code");
  EXPECT_TRUE(backoff.due("claude_code", kFile, kStart));
  EXPECT_TRUE(backoff.failed("claude_code", kFile, "busy", kStart));
}

TEST(ConnectBackoff, TheIdentityOfAFileFollowsItsRewrites) {
  test::TempDir dir;
  const auto path = dir.path() / "settings.json";
  EXPECT_EQ(identity_of(path), FileIdentity{});
  test::write_file(path, "{}");
  const FileIdentity first = identity_of(path);
  EXPECT_NE(first, FileIdentity{});
  EXPECT_EQ(identity_of(path), first);
  test::write_file(path, "{\"a\":1}");
  EXPECT_NE(identity_of(path), first);
}

}  // namespace
}  // namespace zoplin::hooks
