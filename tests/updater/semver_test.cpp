// Semantic Versioning 2.0.0: the strict grammar, precedence, and which versions are updates.
#include "updater/semver.hpp"

#include <gtest/gtest.h>

namespace zoplin::updater {
namespace {

TEST(Semver, ParsesOnlyTheStandardGrammar) {
  struct Case {
    const char* text;
    bool valid;
  };
  // "0a" is allowed because it is alphanumeric, while "01" is a number with a leading zero. The
  // first number of the overflow row has 20 digits and exceeds the largest unsigned 64-bit value,
  // about 1.8e19, so it is refused instead of wrapping round.
  const Case cases[] = {
      {"0.1.0", true},
      {"1.2.3-alpha.1", true},
      {"1.2.3+build.5", true},
      {"1.2.3-rc.1+linux", true},
      {"1.2.3-0a", true},
      {"v1.2.3", false},
      {"1.2", false},
      {"1.2.3.4", false},
      {"01.2.3", false},
      {"1.2.3-01", false},
      {"1.2.3-", false},
      {"1.2.3+", false},
      {"1.2.3-a..b", false},
      {" 1.2.3", false},
      {"1.2.3-a_b", false},
      {"99999999999999999999.0.0", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto v = parse_version(c.text);
    EXPECT_EQ(v.has_value(), c.valid);
    if (v) {
      // The text is kept in full, with pre-release and build parts.
      EXPECT_EQ(v->text(), c.text);
    }
  }
  // Only this function drops a leading v, however often repeated; parse_version refuses "v1.2.3"
  // above.
  ASSERT_TRUE(parse_tagged_version("vv0.2.0"));
  EXPECT_EQ(parse_tagged_version("vv0.2.0")->text(), "0.2.0");
}

TEST(Semver, PrecedenceFollowsTheStandardAndIgnoresBuildMetadata) {
  // The standard's own example order, each lower than the next.
  const char* ordered[] = {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta",
                           "1.0.0-beta",  "1.0.0-beta.2",  "1.0.0-beta.11",
                           "1.0.0-rc.1",  "1.0.0",         "1.0.1",
                           "1.1.0",       "2.0.0",         "10.0.0"};
  // Compares neighbours, so twelve versions give eleven pairs. The bound i + 1 keeps the second
  // index inside the array.
  for (std::size_t i = 0; i + 1 < std::size(ordered); ++i) {
    SCOPED_TRACE(std::string(ordered[i]) + " < " + ordered[i + 1]);
    EXPECT_EQ(compare(*parse_version(ordered[i]), *parse_version(ordered[i + 1])),
              std::strong_ordering::less);
  }
  // Equal in precedence although the texts differ.
  EXPECT_EQ(compare(*parse_version("0.1.12+linux"), *parse_version("0.1.12")),
            std::strong_ordering::equal);
}

TEST(Semver, AnUpdateIsNewerAndNoPreReleaseForAReleaseBuild) {
  struct Case {
    const char* offered;
    const char* running;
    bool update;
  };
  // "0.2.0-beta.1" ranks above 0.1.0 and is still no update, because a release is running. A
  // running pre-release takes both the next pre-release and the final release. "0.1.12+linux" over
  // 0.1.12 is none, as build metadata does not count.
  const Case cases[] = {
      {"0.2.0", "0.1.0", true},
      {"0.1.0", "0.1.0", false},
      {"0.0.9", "0.1.0", false},
      {"0.1.12+linux", "0.1.12", false},
      {"0.1.13+linux", "0.1.12", true},
      {"0.2.0-beta.1", "0.1.0", false},
      {"0.2.0-beta.1", "0.2.0", false},
      {"0.2.0", "0.2.0-beta.1", true},
      {"0.2.0-beta.2", "0.2.0-beta.1", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.offered) + " over " + c.running);
    // The offered version comes first; swapping the two would turn upgrades into downgrades.
    EXPECT_EQ(is_update(*parse_version(c.offered), *parse_version(c.running)), c.update);
  }
}

}  // namespace
}  // namespace zoplin::updater
