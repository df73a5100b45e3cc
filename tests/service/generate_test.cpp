// "/generate" through the real service against the fake upstream: the program's own batch and news
// clients end to end, the model allow-list, the schema check, the upstream's failures and what the
// upstream is sent.
#include <future>
#include <thread>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "generator/batch.hpp"
#include "generator/news/summary.hpp"
#include "runtime/sleeper.hpp"
#include "service/service_fixture.hpp"

namespace zoplin::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

constexpr const char* kModel = "google/gemini-2.5-flash-lite";

// Points the program's own transport at the fixture's base URL, so the tests go through the same
// configuration path as the program. An EXPECT is used because ASSERT macros need a function that
// returns void. The sleeper is borrowed as a pointer and has to outlive the returned transport.
generator::BatchTransport transport(ServiceFixture& s, runtime::Sleeper* sleeper) {
  auto service = generator::ServiceConfig::from_url(s.url(""));
  EXPECT_TRUE(service);
  generator::BatchTransport t{*service, sleeper};
  return t;
}

// Runs the program's batch client for 20 domain cards as "device-1". The Result is handed back
// unchecked, so a test can look at the cards or at the exact error text the program would report.
Result<std::vector<generator::GenCard>> batch(ServiceFixture& s, const std::string& model,
                                              runtime::ManualSleeper& sleeper) {
  return generator::generate_batch(transport(s, &sleeper), {"device-1"}, model,
                                   db::CardKind::domain, generator::GenParams{}, 20, {});
}

// Starts from a body the program itself would build, then overwrites max_tokens. The messages and
// the schema stay valid, so a refusal or a changed value can be put down to the model or the
// number given here.
std::string body_of(const std::string& model, int max_tokens = 8000) {
  auto body = generator::request_body(model, db::CardKind::vocab, generator::GenParams{}, 5, {});
  body["max_tokens"] = max_tokens;
  return util::jsonx::dump(body);
}

// Nothing is scripted, so the fake upstream gives its default answer, which is where the 20 cards
// and "card 1" come from.
TEST(ServiceGenerate, TheProgramsBatchComesThroughAndTheUpstreamSeesOnlyTheService) {
  ServiceFixture s;
  runtime::ManualSleeper sleeper;
  auto cards = batch(s, kModel, sleeper);
  ASSERT_TRUE(cards) << cards.error();
  EXPECT_EQ(cards->size(), 20u);
  EXPECT_EQ(cards->front().front, "card 1");
  ASSERT_EQ(s.upstream().requests().size(), 1u);
  // Taken as a copy, so the later checks do not depend on how long the list returned by requests()
  // lives.
  const auto sent = s.upstream().requests().front();
  EXPECT_EQ(http::find_header(sent.headers, "authorization").value_or(""),
            std::string("Bearer ") + kUpstreamKey);
  // The device stays with the service; the upstream gets the four members the program sent.
  EXPECT_FALSE(http::find_header(sent.headers, "x-zoplin-device"));
  // A body that does not parse becomes a null value with no members. The key list is then empty
  // and the check below fails, with no exception thrown.
  auto upstream_body = util::jsonx::parse(sent.body).value_or(json());
  std::vector<std::string> keys;
  for (const auto& [k, v] : upstream_body.items()) keys.push_back(k);
  // ElementsAre checks order and count as well as the names, so a fifth member let through to the
  // upstream fails here. The expected names stand in alphabetical order.
  EXPECT_THAT(keys, ::testing::ElementsAre("max_tokens", "messages", "model", "response_format"));
}

TEST(ServiceGenerate, NewsSummariesComeThrough) {
  ServiceFixture s;
  std::vector<generator::news::FeedItem> items;
  for (int i = 0; i < 3; ++i)
    items.push_back({std::nullopt, fmt::format("title {}", i),
                     fmt::format("https://example.com/{}", i), "summary", "ai_dev"});
  auto service = generator::ServiceConfig::from_url(s.url(""));
  ASSERT_TRUE(service);
  runtime::ManualSleeper sleeper;
  auto cards =
      generator::news::summarize_items(*service, {"device-1"}, kModel, items, "english", sleeper);
  ASSERT_TRUE(cards) << cards.error();
  ASSERT_EQ(cards->size(), 3u);
  // The third card is checked against the third article: its link has to be the one given to that
  // item above, which shows that cards are tied back to the right article on the way home.
  EXPECT_EQ((*cards)[2].front, "headline 2");
  EXPECT_EQ((*cards)[2].source_url, "https://example.com/2");
}

TEST(ServiceGenerate, ModelsOutsideTheAllowListAreRefusedOnceAndNeverReachTheUpstream) {
  auto config = service_config({});
  // Maps the name a program may ask for to the name the upstream knows. kModel is not a key here,
  // so the first batch is refused and the second, asking for "house-model", goes through.
  config.models = {{"house-model", "provider/real-model"}};
  ServiceFixture s(config);
  runtime::ManualSleeper sleeper;
  auto refused = batch(s, kModel, sleeper);
  ASSERT_FALSE(refused);
  // The text has no "gave up after 3 attempts" in front, unlike the 502 case further down: the
  // program takes a 400 as final and does not retry it.
  EXPECT_EQ(refused.error(), "http 400 Bad Request: model not allowed: " + std::string(kModel));
  EXPECT_TRUE(s.upstream().requests().empty());
  // An allowed name is sent under the upstream's name for it.
  auto cards = batch(s, "house-model", sleeper);
  ASSERT_TRUE(cards) << cards.error();
  EXPECT_THAT(s.upstream().requests().back().body, HasSubstr(R"("model":"provider/real-model")"));
}

TEST(ServiceGenerate, BadRequestsAreRefusedWithTheirReason) {
  ServiceFixture s;
  // Applies one change to a body that is otherwise valid, so each case below can fail for a single
  // reason. If the base body itself became invalid, the messages would stop matching.
  auto format_with = [](const std::function<void(json&)>& change) {
    auto body = generator::request_body(kModel, db::CardKind::vocab, generator::GenParams{}, 5, {});
    change(body);
    return util::jsonx::dump(body);
  };
  struct Case {
    std::string body;
    std::string message;
  } cases[] = {
      {"not json", "the body must be a JSON object"},
      {format_with([](json& b) { b["max_tokens"] = 0; }), "max_tokens must be a positive integer"},
      {format_with([](json& b) { b["messages"] = json::array(); }),
       "messages must be an array of 1 to 8 messages"},
      {format_with([](json& b) { b["messages"][0]["role"] = "assistant"; }),
       R"(a message role must be "system" or "user")"},
      {format_with([](json& b) { b["response_format"]["json_schema"]["name"] = "other"; }),
       R"(json_schema.name must be "card_batch" or "news_cards")"},
      {format_with([](json& b) { b["response_format"]["json_schema"]["strict"] = false; }),
       "json_schema.strict must be true"},
      {format_with([](json& b) {
         // The keyword is planted below the schema's root to check that the message gives the path
         // to it, here /properties/cards.
         b["response_format"]["json_schema"]["schema"]["properties"]["cards"]["pattern"] = "x";
       }),
       R"(unsupported schema: at /properties/cards: unsupported keyword "pattern")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    auto r = s.generate("device-1", c.body);
    EXPECT_EQ(r.status, 400);
    // The whole body is compared, so the {"error":{"message":...}} wrapping is fixed by this test
    // along with the wording.
    EXPECT_EQ(r.body, util::jsonx::dump(json{{"error", {{"message", c.message}}}}));
  }
  EXPECT_TRUE(s.upstream().requests().empty());
}

TEST(ServiceGenerate, MaxTokensIsCappedOnTheWayUp) {
  auto config = service_config({});
  config.limits.max_tokens = 1000;
  ServiceFixture s(config);
  ASSERT_EQ(s.generate("device-1", body_of(kModel, 999)).status, 200);
  ASSERT_EQ(s.generate("device-1", body_of(kModel, 1'000'000)).status, 200);
  auto requests = s.upstream().requests();
  ASSERT_EQ(requests.size(), 2u);
  // 999 is one below the cap of 1000 and has to go up unchanged: the service may not raise a
  // smaller request to the cap.
  EXPECT_THAT(requests[0].body, HasSubstr(R"("max_tokens":999)"));
  EXPECT_THAT(requests[1].body, HasSubstr(R"("max_tokens":1000)"));
}

TEST(ServiceGenerate, UpstreamFailuresBecomeStatusesTheProgramRetries) {
  auto config = service_config({});
  // The time-out has to sit between the two slow cases: the reply delayed by 200 ms must arrive
  // within 700 ms, while the hanging one must run into it. The answer limit works the same way, 64
  // KiB against an oversized reply of 200 KiB.
  config.upstream.timeout = std::chrono::milliseconds(700);
  config.upstream.max_answer_bytes = 64 * 1024;
  ServiceFixture s(config);
  // Front and back are both present, so the extra member "x" is the one thing the schema check can
  // object to.
  const json off_schema = {{"cards", json::array({{{"front", "a"}, {"back", "b"}, {"x", 1}}})}};
  // Each row pairs an upstream reply with what the program gets to see. The bodies are compared
  // whole, so words of the upstream such as "slow" or "oops" must not turn up in the service's
  // answer.
  struct Case {
    std::string name;
    FakeReply reply;
    int status;
    std::string message;  // of the answer; empty for a 200
  } cases[] = {
      {"answer off the schema", FakeReply::chat(off_schema), 502,
       R"(upstream answer refused: at /cards/0: unexpected member "x")"},
      {"content that is not JSON", FakeReply::chat_text("Sure! Here are cards"), 502,
       "upstream answer refused: content is not JSON"},
      {"no choices", FakeReply::json(200, {{"id", "x"}}), 502,
       "upstream answer refused: no choices"},
      {"a body that is not JSON", FakeReply::text(200, "<html>"), 502,
       "upstream answer refused: not a JSON object"},
      {"rate limited", FakeReply::json(429, {{"error", {{"message", "slow"}}}}), 429,
       "upstream busy, try again later"},
      {"server error", FakeReply::json(500, {{"error", {{"message", "oops"}}}}), 502,
       "upstream answered 500"},
      {"refused key", FakeReply::json(401, {{"error", {{"message", "bad key sk-zoplin-test"}}}}),
       502, "upstream answered 401"},
      {"oversized", FakeReply::oversized(200 * 1024), 502, "upstream answer too large"},
      {"slower than the time-out", FakeReply::hanging(), 504, "upstream timed out"},
      {"slow but in time",
       [] {
         // The delay is set on a finished reply, hence the lambda called in place inside the
         // table.
         auto r = FakeReply::chat({{"cards", json::array()}});
         r.delay = std::chrono::milliseconds(200);
         return r;
       }(),
       200, ""},
      {"cut off by length passes as it is", FakeReply::chat_text("{\"cards\":[", "length"), 200,
       ""},
  };
  // Each case gets a device of its own, so the per-device allowance cannot run out midway.
  // Otherwise a 429 might come from the service's own limit and not from the scripted upstream.
  int device = 0;
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    s.upstream().script({c.reply});
    auto r = s.generate(fmt::format("device-{}", ++device), body_of(kModel));
    EXPECT_EQ(r.status, c.status);
    if (!c.message.empty()) {
      EXPECT_EQ(r.body, util::jsonx::dump(json{{"error", {{"message", c.message}}}}));
    }
  }
}

TEST(ServiceGenerate, TheProgramRetriesASchemaViolationAndStopsAtThirdAttempt) {
  ServiceFixture s;
  // The card lacks "back". Three copies cover the three attempts; a fourth attempt would meet the
  // default answer and succeed, so the refusal below also holds the limit on attempts.
  const auto bad = FakeReply::chat({{"cards", json::array({{{"front", "a"}}})}});
  s.upstream().script({bad, bad, bad});
  runtime::ManualSleeper sleeper;
  auto cards = batch(s, kModel, sleeper);
  ASSERT_FALSE(cards);
  EXPECT_EQ(cards.error(),
            "gave up after 3 attempts: http 502 Bad Gateway: upstream answer refused: at "
            "/cards/0: missing \"back\"");
  // Three requests at the upstream show that the retries are the program's: the service passes
  // each attempt on once and does not retry by itself.
  EXPECT_EQ(s.upstream().requests().size(), 3u);
  // A length cut-off reaches the program, which names it itself.
  s.upstream().script({FakeReply::chat_text("{", "length")});
  auto cut = batch(s, kModel, sleeper);
  ASSERT_TRUE(cut) << cut.error();  // the second attempt gets the default answer
}

TEST(ServiceGenerate, TheUpstreamKeyAppearsInNoLogLineAndNoAnswer) {
  ServiceFixture s;
  // The key comes back in three places: the message of an error status, a member of a 200 that has
  // no choices, and the text of a chat answer. Each takes a different way through the service's
  // error handling.
  s.upstream().script({FakeReply::json(401, {{"error", {{"message", kUpstreamKey}}}}),
                       FakeReply::json(200, {{"error", kUpstreamKey}}),
                       FakeReply::chat_text(kUpstreamKey)});
  for (int i = 0; i < 3; ++i) s.generate("device-1", body_of(kModel));
  // Adds a request refused for its model and two plain GET routes, so the search below covers more
  // than the upstream failures.
  s.generate("device-1", body_of("not-allowed"));
  s.get("/healthz");
  s.get("/version");
  const std::string seen = s.everything_seen();
  // Guards the two searches that follow: with nothing captured they would pass without having
  // checked a thing.
  EXPECT_THAT(seen, HasSubstr("[zoplin][access]"));
  EXPECT_THAT(seen, Not(HasSubstr(kUpstreamKey)));
  // Looks for a fragment as well as the whole key, so a shortened key that still holds the
  // fragment fails too.
  EXPECT_THAT(seen, Not(HasSubstr("sk-zoplin")));
}

TEST(ServiceGenerate, AFullGateAnswers503WhileTheUpstreamHoldsEverySlot) {
  auto config = service_config({});
  config.upstream.concurrency = 1;
  ServiceFixture s(config);
  auto held = FakeReply::chat({{"cards", json::array()}});
  held.delay = std::chrono::milliseconds(800);
  s.upstream().script({held});
  // The first request runs on its own thread and fills the single slot. The loop below waits until
  // the upstream has received it; without that wait the second request might take the slot first
  // and the test would fail by chance.
  auto first = std::async(std::launch::async, [&] { return s.generate("a", body_of(kModel)); });
  while (s.upstream().requests().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Another device is used so that the refusal comes from the gate and not from a device's
  // allowance. This call and the health check must finish within the 800 ms for which the first
  // answer is held.
  auto second = s.generate("b", body_of(kModel));
  EXPECT_EQ(second.status, 503);
  EXPECT_EQ(http::find_header(second.headers, "retry-after").value_or(""), "5");
  // The quick routes still answer while the slot is taken.
  EXPECT_EQ(s.get("/healthz").status, 200);
  // The request that holds the slot is not disturbed by the one turned away.
  EXPECT_EQ(first.get().status, 200);
}

}  // namespace
}  // namespace zoplin::test
