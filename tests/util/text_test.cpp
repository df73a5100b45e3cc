// ASCII comparison without regard to case.
#include "util/text.hpp"

#include <gtest/gtest.h>

namespace zoplin::util::text {
namespace {

TEST(IequalsAscii, FoldsAsciiLettersOnly) {
  EXPECT_TRUE(iequals_ascii("ISO-8859-1", "iso-8859-1"));
  EXPECT_TRUE(iequals_ascii("", ""));
  EXPECT_FALSE(iequals_ascii("utf-8", "utf-80"));
  EXPECT_FALSE(iequals_ascii("[", "{"));                // not letters, though 0x20 apart
  EXPECT_FALSE(iequals_ascii("\xC3\xA9", "\xC3\x89"));  // é and É: bytes are not folded
}

}  // namespace
}  // namespace zoplin::util::text
