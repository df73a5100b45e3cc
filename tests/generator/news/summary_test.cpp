// The news summary request: prompts, schema, the mapping of the answer, replies and retries.
#include "generator/news/summary.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/fake_service.hpp"
#include "support/loopback_server.hpp"
#include "support/test_env.hpp"

namespace zoplin::generator::news {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The news summary request is checked from the inside out: prompt, JSON body, mapping of the
// answer, one request to the fake service, then the retries around it. These three articles feed
// nearly all of it; the second has no summary and the third no category, so the empty cases are
// covered too. An answer refers to articles by index, and link and category come from the article
// at that index, not from the service.
std::vector<FeedItem> three_items() {
  return {{std::nullopt, "Title zero", "https://n.example/0", "Sum zero", "tech"},
          {std::nullopt, "Title one", "https://n.example/1", "", "world"},
          {std::nullopt, "Title two", "https://n.example/2", "Sum two", ""}};
}

TEST(SummarizePrompt, GoldenTexts) {
  auto p = summarize_prompt(three_items(), "german");
  EXPECT_EQ(p.system,
            "You turn real news articles into micro-learning flashcards. Use ONLY the provided "
            "title/summary — never invent facts beyond them.");
  // The size counts bytes, and the em dash takes three of them in UTF-8.
  EXPECT_EQ(p.system.size(), 131u);
  // An article is its number and title, a newline and its summary, with a blank line before the
  // next. Article 1 has an empty summary, so its own newline and the two separators make three in
  // a row.
  EXPECT_EQ(p.user,
            "For EACH numbered article below, write one flashcard:\n"
            "- index: the article's number.\n"
            "- front: the headline plus a very short hook, in German.\n"
            "- back: a neutral 2-3 sentence summary in German that stands alone.\n"
            "Output one card per article, keeping its index.\n\n"
            "[0] Title zero\nSum zero\n\n[1] Title one\n\n\n[2] Title two\nSum two");
}

TEST(SummarizePrompt, LanguageNameTakesTheFullUpperCaseOfItsFirstCharacter) {
  auto in = [](std::string_view lang) { return summarize_prompt({}, lang).user; };
  EXPECT_THAT(in("english"), HasSubstr("hook, in English.\n"));
  // The mapping can lengthen the text: ß has no single capital here and becomes SS.
  EXPECT_THAT(in("ßprache"), HasSubstr("hook, in SSprache.\n"));
  EXPECT_THAT(in("élan"), HasSubstr("hook, in Élan.\n"));
  EXPECT_THAT(in("Français"), HasSubstr("hook, in Français.\n"));
  // An empty language leaves a gap in the sentence; no default is put in its place.
  EXPECT_THAT(in(""), HasSubstr("hook, in .\n"));
}

TEST(SummarizeBody, GoldenBodyForTwoItems) {
  auto items = three_items();
  // Two articles have the indices 0 and 1, hence the maximum of 1 in the expected schema.
  items.resize(2);
  const auto body = summarize_body("model-x", items, "english");
  auto expected = R"({"max_tokens":4000,"messages":[{"content":"SYS","role":"system"},)"
                  R"({"content":"USER","role":"user"}],"model":"model-x","response_format":)"
                  R"({"json_schema":{"name":"news_cards","schema":{"additionalProperties":false,)"
                  R"("properties":{"cards":{"items":{"additionalProperties":false,"properties":)"
                  R"({"back":{"type":"string"},"front":{"type":"string"},"index":{"maximum":1,)"
                  R"("minimum":0,"type":"integer"}},"required":["index","front","back"],)"
                  R"("type":"object"},"type":"array"}},"required":["cards"],"type":"object"},)"
                  R"("strict":true},"type":"json_schema"}})";
  // The prompts are replaced by short marks so that the golden text covers the structure alone.
  // The user prompt is compared separately below, on the untouched body.
  auto copy = body;
  copy["messages"][0]["content"] = "SYS";
  copy["messages"][1]["content"] = "USER";
  EXPECT_EQ(util::jsonx::dump(copy), expected);
  EXPECT_EQ(body["messages"][1]["content"], summarize_prompt(items, "english").user);
  // With no articles the maximum stays 0; a plain count minus one would give -1 or wrap around.
  EXPECT_EQ(summarize_schema(0)["properties"]["cards"]["items"]["properties"]["index"]["maximum"],
            0);
}

TEST(MapIndexed, KeepsTheAnswersOrderAndTheFirstCardPerArticle) {
  // Index 2 comes first and keeps its place, and its second card is dropped. Index 0 has a blank
  // front, so the article's title takes over, while the empty back stays empty. Index 7 matches
  // none of the three articles and is skipped, and the unknown member "extra" is ignored.
  auto cards = map_indexed(R"( {"cards":[
      {"index":2,"front":"F2","back":"B2","extra":1},
      {"index":0,"front":"   ","back":""},
      {"index":2,"front":"again","back":"x"},
      {"index":7,"front":"F7","back":"B7"}]} )",
                           three_items());
  ASSERT_TRUE(cards) << cards.error();
  EXPECT_THAT(*cards, ElementsAre(NewsCard{"F2", "B2", "https://n.example/2", ""},
                                  NewsCard{"Title zero", "", "https://n.example/0", "tech"}));
  // Index 3 is the first one past the end. An answer whose cards are all skipped is still a
  // success here, with an empty list; summarize_once turns that into "no news cards produced".
  auto none = map_indexed(R"({"cards":[{"index":3,"front":"f","back":"b"}]})", three_items());
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

TEST(MapIndexed, MalformedAnswersAreBadStructuredOutput) {
  // An index out of range costs one card, but a wrong shape fails the whole answer. The long index
  // is 2^64, one more than an unsigned 64-bit integer can hold; -1, 1.5 and "0" are no valid
  // indices either.
  for (const char* content : {
           R"({"items":[]})",
           R"({"cards":{}})",
           R"({"cards":[{"index":0,"front":"f"}]})",
           R"({"cards":[{"index":-1,"front":"f","back":"b"}]})",
           R"({"cards":[{"index":1.5,"front":"f","back":"b"}]})",
           R"({"cards":[{"index":18446744073709551616,"front":"f","back":"b"}]})",
           R"({"cards":[{"index":"0","front":"f","back":"b"}]})",
           R"({"cards":[{"index":0,"front":1,"back":"b"}]})",
           R"({"cards":[]} {"cards":[]})",
           R"([1])",
           "not json",
       }) {
    auto r = map_indexed(content, three_items());
    ASSERT_FALSE(r) << content;
    EXPECT_THAT(r.error(), StartsWith("bad structured output: ")) << content;
  }
}

// GoogleTest builds a new fixture object for each test, so each starts with its own fake service
// and an empty request log.
class SummaryRequest : public ::testing::Test {
 protected:
  ServiceConfig service() { return *ServiceConfig::from_url(fake_.base_url()); }
  // A single attempt without the retry loop, so error texts arrive without the "gave up after"
  // prefix.
  Result<std::vector<NewsCard>> once() {
    return summarize_once(service(), GenAuth{"dev-1"}, "m", three_items(), "english");
  }
  test::FakeService fake_;
};

TEST_F(SummaryRequest, OneCardPerArticleThroughTheService) {
  auto cards = once();
  ASSERT_TRUE(cards) << cards.error();
  ASSERT_EQ(cards->size(), 3u);
  // Front and back come from the service, link and category from article 1.
  EXPECT_EQ((*cards)[1], (NewsCard{"headline 1", "summary 1", "https://n.example/1", "world"}));
  auto requests = fake_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/generate");
  // The sent bytes must equal the dump of summarize_body, so the golden body test also covers what
  // goes over the wire.
  EXPECT_EQ(requests[0].body, util::jsonx::dump(summarize_body("m", three_items(), "english")));
  EXPECT_EQ(*find_header(requests[0].headers, "x-zoplin-device"), "dev-1");
}

TEST_F(SummaryRequest, FailureTexts) {
  struct Case {
    test::FakeReply reply;
    std::string want;  // the whole text, or its start when it ends with ": "
  };
  // A body that is not JSON gives "bad body" even with status 502, so it outranks the status. An
  // error that is not an object with a message leaves nothing after the colon. A reply cut off by
  // "length" is judged by its content: "{}" lacks the cards. Index 9 maps to no article, and the
  // last reply is one byte over the 8 MiB limit.
  const Case cases[] = {
      {test::FakeReply::json(429, {{"error", {{"message", "slow down"}}}}),
       "http 429 Too Many Requests: slow down"},
      {test::FakeReply::json(500, {{"error", "plain"}}), "http 500 Internal Server Error: "},
      {test::FakeReply::json(599, json::object()), "http 599 <unknown status code>: "},
      {test::FakeReply::text(502, "<html>bad gateway</html>"), "bad body: "},
      {test::FakeReply::text(200, ""), "bad body: "},
      {test::FakeReply::json(200, {{"choices", json::array()}}), "no message content in response"},
      {test::FakeReply::chat_text("{}", "length"), "bad structured output: "},
      {test::FakeReply::chat(
           {{"cards", json::array({{{"index", 9}, {"front", "f"}, {"back", "b"}}})}}),
       "no news cards produced"},
      {test::FakeReply::oversized(8 * 1024 * 1024 + 1), "network: response body too large"},
  };
  for (const auto& c : cases) {
    // One scripted reply for the one request of this round, so the cases do not affect each other.
    fake_.script({c.reply});
    auto r = once();
    ASSERT_FALSE(r) << c.want;
    if (c.want.ends_with(": "))
      EXPECT_THAT(r.error(), StartsWith(c.want));
    else
      EXPECT_EQ(r.error(), c.want);
  }
}

TEST_F(SummaryRequest, NoItemsSendsNothingAndAnUnreachableServiceIsANetworkFailure) {
  auto r = summarize_once(service(), GenAuth{"d"}, "m", {}, "english");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "no feed items");
  // The empty list is refused before a request is made, not by the service.
  EXPECT_TRUE(fake_.requests().empty());

  auto closed = ServiceConfig::from_url("http://127.0.0.1:" + std::to_string(test::closed_port()));
  auto down = summarize_once(*closed, GenAuth{"d"}, "m", three_items(), "english");
  ASSERT_FALSE(down);
  EXPECT_THAT(down.error(), StartsWith("network: "));
}

TEST_F(SummaryRequest, SummaryClientIsBounded) {
  auto options = summary_client_options();
  EXPECT_EQ(options.connect_timeout, 15s);
  EXPECT_EQ(options.total_timeout, 90s);
  EXPECT_EQ(options.max_body_bytes, 8u * 1024 * 1024);
}

TEST_F(SummaryRequest, RetriesEveryFailureAfterOneThenTwoSeconds) {
  // Two scripted failures leave the third attempt to the fake's normal answer. Even the 400, a
  // fault of the request itself, is tried again.
  fake_.script({test::FakeReply::json(400, {{"error", {{"message", "bad"}}}}),
                test::FakeReply::text(503, "<html/>")});
  runtime::ManualSleeper sleeper;
  auto cards = summarize_items(service(), GenAuth{"d"}, "m", three_items(), "english", sleeper);
  ASSERT_TRUE(cards) << cards.error();
  EXPECT_EQ(cards->size(), 3u);
  // Three attempts have two waits between them. The sleeper records them, so the test itself does
  // not wait.
  EXPECT_THAT(sleeper.slept(), ElementsAre(1s, 2s));
  EXPECT_EQ(fake_.requests().size(), 3u);
}

TEST_F(SummaryRequest, GivesUpAfterThreeAttemptsWithTheLastText) {
  // The fourth reply is there to be left over: if the loop ran once more, both the text and the
  // request count would change.
  fake_.script({test::FakeReply::json(429, {{"error", {{"message", "one"}}}}),
                test::FakeReply::json(429, {{"error", {{"message", "two"}}}}),
                test::FakeReply::json(429, {{"error", {{"message", "three"}}}}),
                test::FakeReply::json(429, {{"error", {{"message", "never sent"}}}})});
  runtime::ManualSleeper sleeper;
  auto r = summarize_items(service(), GenAuth{"d"}, "m", three_items(), "english", sleeper);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "gave up after 3 attempts: http 429 Too Many Requests: three");
  // No wait follows the last attempt, since nothing comes after it.
  EXPECT_THAT(sleeper.slept(), ElementsAre(1s, 2s));
  EXPECT_EQ(fake_.requests().size(), 3u);
}

}  // namespace
}  // namespace zoplin::generator::news
