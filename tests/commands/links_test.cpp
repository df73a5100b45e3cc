// The external-link checks against hostile addresses, and the hand-off to the link opener.
#include "commands/links.hpp"

#include <gmock/gmock.h>

#include "command_fixture.hpp"

namespace zoplin::commands {
namespace {

using ::testing::ElementsAre;

// Runs every address through the open_external command and looks at both ends: the answer the page
// gets and what the opener was handed.
TEST(ExternalLinks, OnlyPlainWebAddressesPass) {
  const std::string host = "https://example.org/";
  struct Case {
    std::string url;
    std::optional<std::string> opened;  // nothing: rejected
  };
  const Case cases[] = {
      {"https://example.org/a?b=c", "https://example.org/a?b=c"},
      {"http://", "http://"},
      {"  https://example.org \t\n", "https://example.org"},
      // Unicode white space at the ends goes: NEL, no-break space, line separator, ideographic.
      {"\u00a0\u3000https://example.org\u2028\u0085", "https://example.org"},
      {"https://example.org/a b", "https://example.org/a b"},
      {host + std::string(kMaxUrlBytes - host.size(), 'a'),
       host + std::string(kMaxUrlBytes - host.size(), 'a')},
      {host + std::string(kMaxUrlBytes - host.size() + 1, 'a'), std::nullopt},
      {"", std::nullopt},
      {" \u3000 ", std::nullopt},
      {"HTTPS://example.org", std::nullopt},
      {"javascript:alert(1)", std::nullopt},
      {"file:///etc/passwd", std::nullopt},
      {"data:text/html,<script>alert(1)</script>", std::nullopt},
      {"mailto:a@example.org", std::nullopt},
      {"--help", std::nullopt},
      {" https://example.org/a\tb", std::nullopt},
      {"https://example.org/a\nb", std::nullopt},
      {"https://example.org/\u0085x", std::nullopt},
      {"https://example.org/\u009bx", std::nullopt},
      {std::string("https://example.org/\0x", 21), std::nullopt},
      {"https://example.org/\x7f", std::nullopt},
      // Bidirectional controls make the address read as another.
      {"https://example.org/\u202egpj.exe", std::nullopt},
      {"https://example.org/\u2066x\u2069", std::nullopt},
      {"https://example.org/\u200fx", std::nullopt},
      // Bytes that are no UTF-8 at all.
      {"https://example.org/\xc2", std::nullopt},
      {"https://example.org/\xed\xa0\x80", std::nullopt},
  };
  test::CommandFixture fx;
  auto& opener = platform::fake::link_opener(fx.app().platform());
  for (const auto& c : cases) {
    SCOPED_TRACE(util::log::outside(c.url, 80));
    // The opener keeps its record across all rows, so each row compares against the count before
    // its own call.
    auto before = opener.opened().size();
    auto answer = fx.call("open_external", {{"url", c.url}});
    if (c.opened) {
      EXPECT_EQ(answer, "ok null");
      ASSERT_EQ(opener.opened().size(), before + 1);
      EXPECT_EQ(opener.opened().back(), *c.opened);
    } else {
      EXPECT_EQ(answer, "error rejected");
      // An unchanged count proves that the address never reached the opener, which the error text
      // alone would not.
      EXPECT_EQ(opener.opened().size(), before);
    }
  }
}

// A page learns when its own link could not be opened, whereas the contact link reports success
// either way.
TEST(ExternalLinks, TheOpenersFailureIsTheAnswerExceptForTheContactLink) {
  test::CommandFixture fx;
  auto& opener = platform::fake::link_opener(fx.app().platform());
  // The failure stays set until it is cleared with nullopt, so it applies to both of the next
  // calls.
  opener.fail_with("No application is registered as handling this file");
  EXPECT_EQ(fx.call("open_external", {{"url", "https://example.org"}}),
            "error No application is registered as handling this file");
  EXPECT_EQ(fx.call("open_contact"), "ok null");
  opener.fail_with(std::nullopt);
  EXPECT_EQ(fx.call("open_contact"), "ok null");
  // The fake records an address even when opening fails, so the two failed attempts are listed
  // before the successful one.
  EXPECT_THAT(opener.opened(), ElementsAre("https://example.org", kContactLink, kContactLink));
  // The subject must be percent-encoded: %20 is a blank and %2F a slash, which reads "Zoplin
  // feedback / feature request".
  EXPECT_THAT(std::string(kContactLink),
              ::testing::EndsWith("?subject=Zoplin%20feedback%20%2F%20feature%20request"));
}

}  // namespace
}  // namespace zoplin::commands
