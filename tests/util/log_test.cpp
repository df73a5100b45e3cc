// Values from outside in log lines: clipped, and unable to end the line or forge another.
#include "util/log.hpp"

#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace zoplin::util::log {
namespace {

TEST(LogOutside, ControlCharactersBecomeVisibleEscapes) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"plain-id", "plain-id"},
      {"a\r\n[zoplin] daemon failed: x", "a\\r\\n[zoplin] daemon failed: x"},
      {std::string("n\0ul", 4), "n\\x00ul"},
      {"\x1b[31mred\x1b[0m", "\\x1b[31mred\\x1b[0m"},
      {"tab\there\x7f", "tab\\there\\x7f"},
      {"csi\xC2\x9b"
       "1m",
       "csi\\u009b1m"},
      {"caf\xC3\xA9 \xC2\xA0ok", "caf\xC3\xA9 \xC2\xA0ok"},  // printable non-ASCII stays
      // Separators that split the line in viewers, and the bidi controls that reorder it.
      {"a\u2028b\u2029c", "a\\u2028b\\u2029c"},
      {"id\u202Egnp.exe", "id\\u202egnp.exe"},
      {"\u200E\u200F\u202A\u202B\u202C\u202D", "\\u200e\\u200f\\u202a\\u202b\\u202c\\u202d"},
      {"\u2066\u2067\u2068\u2069", "\\u2066\\u2067\\u2068\\u2069"},
      // Neighbours stay: an en dash, the zero-width joiner, U+202F and U+2065/U+206A.
      {"\u2013\u200D\u202F\u2065\u206A", "\u2013\u200D\u202F\u2065\u206A"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out);
    EXPECT_EQ(outside(c.in), c.out);
  }
}

TEST(LogOutside, ClipsBeforeEscaping) {
  EXPECT_EQ(outside(std::string(100, 'x'), 10), std::string(10, 'x') + "…");
  EXPECT_EQ(outside(std::string(5, '\n'), 3), "\\n\\n\\n…");
}

// A batch holds only its own thread's lines, writes them in their order (both streams) when the
// outermost batch ends, and lets a nested batch end without writing.
TEST(LogBatch, HoldsItsThreadsLinesUntilTheOutermostBatchEnds) {
  std::vector<std::pair<Stream, std::string>> seen;
  set_sink([&](Stream stream, const std::string& line) { seen.emplace_back(stream, line); });
  {
    Batch outer;
    info("session", "first");
    error("", "second");
    {
      Batch inner;
      info("trigger", "third");
    }
    std::thread([] { info("other", "meanwhile"); }).join();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].second, "[zoplin][other] meanwhile");
  }
  set_sink({});
  const std::vector<std::pair<Stream, std::string>> expected{
      {Stream::out, "[zoplin][other] meanwhile"},
      {Stream::out, "[zoplin][session] first"},
      {Stream::err, "[zoplin] second"},
      {Stream::out, "[zoplin][trigger] third"},
  };
  EXPECT_EQ(seen, expected);
}

TEST(LogBatch, WithoutASinkTheLinesReachStandardOutputWhole) {
  ::testing::internal::CaptureStdout();
  {
    Batch batch;
    info("session", "one");
    info("session", "two");
  }
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "[zoplin][session] one\n[zoplin][session] two\n");
}

}  // namespace
}  // namespace zoplin::util::log
