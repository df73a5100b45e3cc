// Values from outside in log lines: clipped, and unable to end the line or forge another.
#include "util/log.hpp"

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

}  // namespace
}  // namespace zoplin::util::log
