// The update manifest's forms and failures, and the trusted comment's fields.
#include "updater/manifest.hpp"

#include <gtest/gtest.h>

namespace zoplin::updater {
namespace {

// In order of preference: when a manifest has both keys, the first one listed here is taken.
const std::vector<std::string> kKeys = {"linux-x86_64-tar", "linux-x86_64"};

std::string entry(const std::string& url) {
  return R"({"url": ")" + url + R"(", "signature": "sig-)" + url.substr(url.size() - 1) + R"("})";
}

TEST(Manifest, ReadsEachFormAndNamesWhatIsWrong) {
  // url and platform default to empty, so a row that expects an error can stop after its text.
  struct Case {
    const char* name;
    std::string body;
    std::string error;  // empty: parses
    std::string url = {};
    std::string platform = {};
  };
  const std::string a = "https://h/a", b = "https://h/b";
  // A manifest with url and signature at the top level has no platform key, so its rows expect an
  // empty platform. The row with the incomplete darwin entry shows that every entry is checked:
  // the usable linux one does not save the manifest.
  const Case cases[] = {
      {"only the plain key", R"({"version":"0.2.0","platforms":{"linux-x86_64":)" + entry(b) + "}}",
       "", b, "linux-x86_64"},
      {"both keys: the tar one",
       R"({"version":"0.2.0","platforms":{"linux-x86_64":)" + entry(b) + R"(,"linux-x86_64-tar":)" +
           entry(a) + "}}",
       "", a, "linux-x86_64-tar"},
      {"name stands for version", R"({"name":"v0.2.0","url":"https://h/a","signature":"s"})", "", a,
       ""},
      {"neither key", R"({"version":"0.2.0","platforms":{"darwin-x86_64":)" + entry(a) + "}}",
       "None of the fallback platforms `[\"linux-x86_64-tar\", \"linux-x86_64\"]` were found in "
       "the response `platforms` object"},
      {"another platform's entry incomplete",
       R"({"version":"0.2.0","platforms":{"linux-x86_64":)" + entry(a) +
           R"(,"darwin-x86_64":{"url":"https://h/d"}}})",
       "the `signature` field was not set in the `platforms.darwin-x86_64` entry"},
      {"no signature", R"({"version":"0.2.0","url":"https://h/a"})",
       "the `signature` field was not set on the updater response"},
      {"no url", R"({"version":"0.2.0","signature":"s"})",
       "the `url` field was not set on the updater response"},
      {"bad date",
       R"({"version":"0.2.0","pub_date":"yesterday","url":"https://h/a","signature":"s"})",
       "invalid value for `pub_date`: yesterday"},
      {"good date",
       R"({"version":"0.2.0","pub_date":"2026-12-01T10:00:00Z","url":"https://h/a","signature":"s"})",
       "", a, ""},
      {"plain http archive", R"({"version":"0.2.0","url":"http://h/a","signature":"s"})",
       "invalid value for `url`: http://h/a"},
      {"no version", R"({"url":"https://h/a","signature":"s"})",
       "the `version` field was not set on the updater response"},
      {"bad version", R"({"version":"0.2","url":"https://h/a","signature":"s"})",
       "invalid value for `version`: 0.2"},
      {"not an object", R"(["0.2.0"])", "the update manifest is not a JSON object"},
      {"not JSON", "<html>", "the update manifest is not a JSON object"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = parse_manifest(c.body, kKeys);
    // An expected error is compared as a whole, not by a part of it, so rewording a message means
    // changing its row.
    if (!c.error.empty()) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), c.error);
      // A refused manifest holds no release, so the checks below must not read r.
      continue;
    }
    ASSERT_TRUE(r) << r.error();
    // The same for every good row, including the one whose name is "v0.2.0": the leading v is
    // dropped.
    EXPECT_EQ(r->version.text(), "0.2.0");
    EXPECT_EQ(r->url, c.url);
    EXPECT_EQ(r->platform, c.platform);
  }
}

TEST(Manifest, TheSignedCommentMustNameTheOfferedVersionAndPlatform) {
  // Only the two fields that the comment is compared with are filled in.
  Release release;
  release.version = *parse_version("0.2.0");
  release.platform = "linux-x86_64-tar";
  struct Case {
    const char* comment;
    bool ok;
  };
  // Fields may be separated by spaces or tabs, unknown ones such as timestamp are passed over, and
  // the version may carry a leading v. Both version and platform have to be present: a missing one
  // is refused just like a wrong one.
  const Case cases[] = {
      {"version:0.2.0 platform:linux-x86_64-tar", true},
      {"timestamp:1\tversion:v0.2.0\tplatform:linux-x86_64-tar", true},
      {"version:0.1.0 platform:linux-x86_64-tar", false},  // an old archive relabelled
      {"version:0.2.0 platform:linux-aarch64-tar", false},
      {"version:0.2.0", false},
      {"platform:linux-x86_64-tar", false},
      {"timestamp:1 file:zoplin.tar.gz", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.comment);
    EXPECT_EQ(static_cast<bool>(check_trusted_comment(c.comment, release)), c.ok);
  }
  // The top-level entry serves every platform: any of this machine's keys is accepted.
  release.platform.clear();
  // The key is taken from the machine that runs the test, so the check holds on any architecture.
  const auto own = "version:0.2.0 platform:" + platform_keys().back();
  EXPECT_TRUE(check_trusted_comment(own, release));
  // An empty platform widens the choice to this machine's keys, not to every platform.
  EXPECT_FALSE(check_trusted_comment("version:0.2.0 platform:windows-x86_64", release));
}

}  // namespace
}  // namespace zoplin::updater
