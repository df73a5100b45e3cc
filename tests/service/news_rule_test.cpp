// One rule for news answers: the same model answers go straight through the program's reading and
// through the service to the program, and both end alike. What the program would refuse the
// service refuses (so the program retries); what the program only drops passes.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "generator/news/summary.hpp"
#include "service/service_fixture.hpp"

namespace zoplin::test {
namespace {

namespace news = generator::news;

// The program's direct reading sets the expectation, so the table holds no expected results. A new
// case needs a name and a content string.
TEST(NewsRule, TheServiceAndTheProgramJudgeEveryAnswerAlike) {
  std::vector<news::FeedItem> items;
  for (int i = 0; i < 3; ++i)
    items.push_back({std::nullopt, fmt::format("Title {}", i),
                     fmt::format("https://example.com/{}", i), "A summary.", "ai_dev"});
  // The index is taken as json, not as an int, so that cases can pass -1 or 0.5 through the same
  // helper.
  auto card = [](json index, const char* front = "front") {
    return json{{"index", std::move(index)}, {"front", front}, {"back", "back"}};
  };
  struct Case {
    std::string name;
    std::string content;
  } cases[] = {
      {"one card per article", util::jsonx::dump(json{{"cards", {card(0), card(1), card(2)}}})},
      {"an index past the articles and a repeated one are dropped",
       util::jsonx::dump(json{{"cards", {card(2), card(0), card(2), card(7)}}})},
      {"a blank front falls back to the title",
       util::jsonx::dump(json{{"cards", {card(1, "  ")}}})},
      {"a member the program does not read",
       util::jsonx::dump(
           json{{"cards", {{{"index", 0}, {"front", "f"}, {"back", "b"}, {"x", 1}}}}})},
      {"a repeated key", R"({"cards":[{"index":0,"front":"a","front":"b","back":"c"}]})"},
      {"every index past the articles", util::jsonx::dump(json{{"cards", {card(3), card(9)}}})},
      {"no cards at all", R"({"cards":[]})"},
      {"a negative index", util::jsonx::dump(json{{"cards", {card(-1)}}})},
      {"a fractional index", util::jsonx::dump(json{{"cards", {card(0.5)}}})},
      {"no cards member", R"({"items":[]})"},
      {"a missing back", R"({"cards":[{"index":0,"front":"f"}]})"},
      {"text around the JSON", "Sure! {\"cards\":[]}"},
  };
  ServiceFixture s;
  auto service = generator::ServiceConfig::from_url(s.url(""));
  ASSERT_TRUE(service);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Reads the content as the program would, without the service. With three articles, indexes 0
    // to 2 have one; 3, 7 and 9 point past the end.
    auto direct = news::map_indexed(c.content, items);
    // The same text is now wrapped as a chat answer and sent through the service. It is scripted
    // once because a single attempt is made, so the error below carries no "gave up" prefix.
    s.upstream().script({FakeReply::chat_text(c.content)});
    auto relayed = news::summarize_once(*service, {"device-1"}, "google/gemini-2.5-flash-lite",
                                        items, "english");
    // An answer that reads without error but leaves no card counts as refused, just like one that
    // cannot be read.
    if (direct && !direct->empty()) {
      ASSERT_TRUE(relayed) << relayed.error();
      // Compares the full lists, so the order, the fallback title and the links have to agree, not
      // just the number of cards.
      EXPECT_EQ(*relayed, *direct);
    } else {
      ASSERT_FALSE(relayed);
      // An empty reading has no error text of its own, so the wording for that case is given here.
      // Otherwise the service must repeat the program's own reason word for word after its prefix.
      const std::string why = direct ? "no news cards produced" : direct.error();
      EXPECT_EQ(relayed.error(), "http 502 Bad Gateway: upstream answer refused: " + why);
    }
  }
}

}  // namespace
}  // namespace zoplin::test
