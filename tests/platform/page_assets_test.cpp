// The pages' bundle: which request paths reach it, their MIME types, the embedded table and a
// bundle directory that a link cannot leave.
#include "platform/page_assets.hpp"

#include <filesystem>

#include <gmock/gmock.h>

#include "support/test_env.hpp"

namespace zoplin::platform::pages {
namespace {

using ::testing::HasSubstr;

TEST(PageAssets, RequestPathsOutsideTheBundleAreRefused) {
  // A null second member marks a request that must be refused. The leading slash is optional, but
  // an empty, `.` or `..` segment, a trailing slash or a backslash refuses the whole path;
  // `/a/../b.js` is not reduced to `b.js`.
  const std::pair<const char*, const char*> cases[] = {
      {"/overlay.html", "overlay.html"},
      {"/assets/a.js", "assets/a.js"},
      {"panel.html", "panel.html"},
      {"/", nullptr},
      {"", nullptr},
      {"/../etc/passwd", nullptr},
      {"/a/../b.js", nullptr},
      {"/./a.js", nullptr},
      {"/a//b.js", nullptr},
      {"/a\\..\\b", nullptr},
      {"/..", nullptr},
      {"/a/", nullptr},
  };
  for (const auto& [request, expected] : cases) {
    SCOPED_TRACE(request);
    auto path = bundle_path(request);
    if (expected) {
      EXPECT_EQ(path, std::optional<std::string>(expected));
    } else {
      EXPECT_EQ(path, std::nullopt);
    }
  }
  // The explicit length of 4 keeps the zero byte inside the view; built from the literal alone, it
  // would end at `/a`.
  EXPECT_EQ(bundle_path(std::string_view("/a\0b", 4)), std::nullopt);
}

TEST(PageAssets, TypesByExtension) {
  EXPECT_THAT(std::string(mime_type("a/b.js")), HasSubstr("text/javascript"));
  EXPECT_THAT(std::string(mime_type("x.html")), HasSubstr("text/html"));
  EXPECT_EQ(mime_type("x.svg"), "image/svg+xml");
  EXPECT_EQ(mime_type("x.unknown"), "application/octet-stream");
  // Only the last path component supplies the extension, so the `.js` of a directory does not
  // count.
  EXPECT_EQ(mime_type("dir.js/file"), "application/octet-stream");
}

// Checks the scripts along with the pages, and that each asset carries the same type `mime_type`
// gives for its name.
TEST(PageAssets, TheEmbeddedBundleHoldsTheThreePages) {
  auto source = embedded_assets();
  for (const char* page : {"overlay.html", "panel.html", "onboarding.html", "overlay.js",
                           "panel.js", "onboarding.js", "bridge.js"}) {
    SCOPED_TRACE(page);
    auto asset = source(page);
    ASSERT_TRUE(asset);
    EXPECT_FALSE(asset->bytes.empty());
    EXPECT_EQ(asset->mime, mime_type(page));
  }
  EXPECT_FALSE(source("missing.html"));
}

TEST(PageAssets, ADirectoryBundleServesOnlyFilesBelowIt) {
  test::TempDir dir;
  test::write_file(dir.path() / "bundle" / "a.js", "export {};");
  test::write_file(dir.path() / "secret.txt", "secret");
  // The link lies inside the bundle but its target is beside it, so a check of the request path
  // alone would let it through; the file's real location has to be looked at.
  std::filesystem::create_symlink(dir.path() / "secret.txt", dir.path() / "bundle" / "link.txt");
  auto source = directory_assets(dir.path() / "bundle");
  ASSERT_TRUE(source("a.js"));
  EXPECT_EQ(source("a.js")->bytes, "export {};");
  EXPECT_FALSE(source("link.txt"));
  EXPECT_FALSE(source("missing.js"));
  // A bundle directory that does not exist still gives a usable source, which finds nothing.
  EXPECT_FALSE(directory_assets(dir.path() / "none")("a.js"));
}

}  // namespace
}  // namespace zoplin::platform::pages
