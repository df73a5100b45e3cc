// Reference resolution: the examples of RFC 3986 section 5.4 and the forms feeds write.
#include "generator/news/links.hpp"

#include <gtest/gtest.h>

namespace zoplin::generator::news {
namespace {

// Resolves references against a base address and compares the resulting strings exactly. The first
// test runs a table against one base that has a path, a parameter and a query, so a wrongly kept
// or dropped part is visible. The second covers bases without a path, surrounding blanks and bases
// that cannot be used, together with the check for web links.
TEST(ResolveLink, StandardExamples) {
  constexpr std::string_view base = "http://a/b/c/d;p?q";
  // The base directory is /b/c/. With "../../../g" two steps reach the root and the third has no
  // effect, giving /g. Dot segments count only in the path: after "?" or "#" they stay as written.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"g:h", "g:h"},
      {"g", "http://a/b/c/g"},
      {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},
      {"//g", "http://g"},
      {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},
      {"#s", "http://a/b/c/d;p?q#s"},
      {"g#s", "http://a/b/c/g#s"},
      {";x", "http://a/b/c/;x"},
      {"", "http://a/b/c/d;p?q"},
      {".", "http://a/b/c/"},
      {"./", "http://a/b/c/"},
      {"..", "http://a/b/"},
      {"../g", "http://a/b/g"},
      {"../..", "http://a/"},
      {"../../g", "http://a/g"},
      {"../../../g", "http://a/g"},
      {"/./g", "http://a/g"},
      {"/../g", "http://a/g"},
      {"g.", "http://a/b/c/g."},
      {"..g", "http://a/b/c/..g"},
      {"./../g", "http://a/b/g"},
      {"g/./h", "http://a/b/c/g/h"},
      {"g/../h", "http://a/b/c/h"},
      {"g;x=1/../y", "http://a/b/c/y"},
      {"g?y/./x", "http://a/b/c/g?y/./x"},
      {"g#s/../x", "http://a/b/c/g#s/../x"},
  };
  for (const auto& [ref, want] : cases) EXPECT_EQ(resolve_link(base, ref), want) << ref;
}

TEST(ResolveLink, FeedForms) {
  // The base has no path, so the slash between host and reference has to be added.
  EXPECT_EQ(resolve_link("https://f.example", "post"), "https://f.example/post");
  EXPECT_EQ(resolve_link("https://f.example/feed/", "  /p?a=1  "), "https://f.example/p?a=1");
  // Absolute references come back as written, dot segments and all.
  EXPECT_EQ(resolve_link("https://f.example/", "https://o.example/a/../b"),
            "https://o.example/a/../b");
  // A base without a scheme and host cannot be completed; the answer is an empty string.
  EXPECT_EQ(resolve_link("", "/p"), "");
  EXPECT_EQ(resolve_link("/relative/base", "p"), "");
  EXPECT_TRUE(is_web_link("https://x"));
  EXPECT_FALSE(is_web_link("httpx://x"));
}

}  // namespace
}  // namespace zoplin::generator::news
