// The attempts of one batch against the fake service (and the raw loopback server for answers a
// real server never gives): which failures end at once, which are retried, the pauses in virtual
// time and the request on the wire.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "generator/batch.hpp"
#include "support/fake_service.hpp"
#include "support/loopback_server.hpp"
#include "support/test_env.hpp"

namespace zoplin::test {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAreArray;
using ::testing::StartsWith;

// Runs generate_batch against local servers that play back chosen failures, and checks the cards
// or the error, the number of requests and the pauses. Most tests go through run_against, which
// builds a transport from the server's address, a sleeper that records pauses and short client
// limits. The table covers the sequences of replies; the tests after it cover dropped connections,
// size limits, the request itself and a refused address. This constant is the smallest good
// answer, a single card.
const json kCards = {{"cards", json::array({{{"front", "uno"}, {"back", "one"}}})}};

// What one batch came to, together with the pauses it asked for. Pauses fall between attempts, so
// three attempts leave two and a failure that ends at once leaves none.
struct Outcome {
  Result<std::vector<generator::GenCard>> cards;
  std::vector<runtime::Duration> pauses;
};

// The last client limit caps the body at 64 KiB, low enough for a test to exceed cheaply. The one
// before it is the time a silent server is waited for.
Outcome run_against(const std::string& base_url, http::ClientOptions client = {2s, 2s, 64 * 1024}) {
  runtime::ManualSleeper sleeper;
  auto service = generator::ServiceConfig::from_url(base_url);
  // An ASSERT cannot be used here, because it returns without a value and this function has one to
  // return.
  EXPECT_TRUE(service);
  generator::BatchTransport transport{*service, &sleeper, client};
  auto cards =
      generator::generate_batch(transport, {"DEV-1"}, "m", db::CardKind::vocab, {}, 20, {"x"});
  return {std::move(cards), sleeper.slept()};
}

TEST(GenerateBatch, ReplySequences) {
  struct Case {
    const char* name;
    std::vector<FakeReply> replies;
    std::string outcome;  // a prefix of the error, or "cards"
    std::size_t requests;
    std::vector<runtime::Duration> pauses;
  };
  // The service's error field may be an object with a message or a plain string, and the table
  // uses both shapes.
  auto error = [](int status, json message) {
    return FakeReply::json(status, {{"error", std::move(message)}});
  };
  // 400, 401 and 404 end the batch on the first request; the other failures here are tried up to
  // three times, with pauses of 2 s and then 4 s. When all three fail, the error carries the last
  // one, hence "slow down" and not "slow". A body without a readable message leaves nothing after
  // the colon. An answer marked "length" or "content_filter" is thrown away even though its cards
  // are complete.
  const std::vector<Case> cases = {
      {"401 ends at once",
       {error(401, {{"message", "unknown device"}})},
       "http 401 Unauthorized: unknown device",
       1,
       {}},
      {"400 with a plain string",
       {error(400, "bad model")},
       "http 400 Bad Request: bad model",
       1,
       {}},
      {"404 without a message", {FakeReply::text(404, "gone")}, "http 404 Not Found: ", 1, {}},
      {"429 three times",
       {error(429, {{"message", "slow"}}), error(429, {{"message", "slow"}}),
        error(429, {{"message", "slow down"}})},
       "gave up after 3 attempts: http 429 Too Many Requests: slow down",
       3,
       {2s, 4s}},
      {"503 with HTML then cards",
       {FakeReply::text(503, "<html>busy</html>"), FakeReply::chat(kCards)},
       "cards",
       2,
       {2s}},
      {"503 with HTML thrice",
       {FakeReply::text(503, "<html/>"), FakeReply::text(503, "<html/>"),
        FakeReply::text(503, "<html/>")},
       "gave up after 3 attempts: http 503 Service Unavailable: ",
       3,
       {2s, 4s}},
      {"unknown status is retried", {FakeReply::text(599, "")}, "cards", 2, {2s}},
      {"length then cards",
       {FakeReply::chat(kCards, "length"), FakeReply::chat(kCards)},
       "cards",
       2,
       {2s}},
      {"length thrice",
       {FakeReply::chat(kCards, "length"), FakeReply::chat(kCards, "length"),
        FakeReply::chat(kCards, "length")},
       "gave up after 3 attempts: generation truncated (length)",
       3,
       {2s, 4s}},
      {"refused, unreadable, then cards",
       {FakeReply::chat(kCards, "content_filter"), FakeReply::chat_text("{oops")},
       "cards",
       3,
       {2s, 4s}},
      {"200 with a body that is not JSON",
       {FakeReply::text(200, "ok"), FakeReply::text(200, "ok"), FakeReply::text(200, "ok")},
       "gave up after 3 attempts: no message content in response",
       3,
       {2s, 4s}},
      {"empty batch then cards", {FakeReply::chat({{"cards", json::array()}})}, "cards", 2, {2s}},
      {"body over the cap then cards", {FakeReply::oversized(100 * 1024)}, "cards", 2, {2s}},
      {"a hang becomes a time-out, retried",
       {FakeReply::hanging(), FakeReply::hanging(), FakeReply::hanging()},
       "gave up after 3 attempts: network: timed out",
       3,
       {2s, 4s}},
  };
  for (const auto& c : cases) {
    FakeService fake;
    // Takes over once the scripted replies are used up. A case that scripts a single 599 therefore
    // gets its cards on the second request.
    fake.on_schema("card_batch", [](const json&) { return FakeReply::chat(kCards); });
    fake.script(c.replies);
    // Shortens the wait only for the case that hangs, so its three time-outs take about 0.9 s of
    // real time. The other cases keep 2 s, so that a slow machine does not turn a good reply into
    // a time-out.
    bool hangs = !c.replies.empty() && c.replies.front().hang;
    Outcome run = run_against(fake.base_url(), {2s, hangs ? 300ms : 2000ms, 64 * 1024});
    if (c.outcome == "cards") {
      ASSERT_TRUE(run.cards) << c.name << ": " << run.cards.error();
      ASSERT_EQ(run.cards->size(), 1u);
      EXPECT_EQ(run.cards->front().front, "uno");
    } else {
      ASSERT_FALSE(run.cards) << c.name;
      EXPECT_THAT(run.cards.error(), StartsWith(c.outcome)) << c.name;
      // What follows "timed out" is left open, so that case is held to the prefix alone; the other
      // errors must match to the last character.
      if (!c.outcome.ends_with("timed out")) {
        EXPECT_EQ(run.cards.error(), c.outcome) << c.name;
      }
    }
    // Tells a failure that ended at once from one that was retried, which the error text alone
    // would not prove for the cases that end in cards.
    EXPECT_EQ(fake.requests().size(), c.requests) << c.name;
    EXPECT_THAT(run.pauses, ElementsAreArray(c.pauses)) << c.name;
    // Every attempt sends the same body.
    for (const auto& r : fake.requests()) EXPECT_EQ(r.body, fake.requests().front().body);
  }
}

TEST(GenerateBatch, AnAnswerLongerThanAskedForIsCutToTheBatchSize) {
  json many = {{"cards", json::array()}};
  for (int i = 0; i < 400; ++i)
    many["cards"].push_back({{"front", "w" + std::to_string(i)}, {"back", "b"}});
  FakeService fake;
  fake.on_schema("card_batch", [&](const json&) { return FakeReply::chat(many); });
  // The cap of 1 MiB is far more than 400 short cards need, so only the number of cards is put to
  // the test.
  Outcome run = run_against(fake.base_url(), {2s, 2s, 1024 * 1024});
  ASSERT_TRUE(run.cards) << run.cards.error();
  // The batch size passed by run_against is 20, and the cards kept are the first ones in their
  // order, w0 to w19.
  ASSERT_EQ(run.cards->size(), 20u);
  EXPECT_EQ(run.cards->front().front, "w0");
  EXPECT_EQ(run.cards->back().front, "w19");
}

TEST(GenerateBatch, ConnectionClosedWithoutAnswerIsRetried) {
  // Declared before the server whose handler refers to it, so that it outlives the server.
  int seen = 0;
  LoopbackServer server([&](const LoopbackRequest&) {
    ++seen;
    // Closes the first connection without a reply; the second request gets the cards, after one
    // pause of 2 s.
    if (seen == 1) return Reply::drop();
    return Reply::json(200, FakeReply::chat(kCards).body);
  });
  Outcome run = run_against(server.url(""));
  ASSERT_TRUE(run.cards) << run.cards.error();
  EXPECT_EQ(server.requests().size(), 2u);
  EXPECT_THAT(run.pauses, ElementsAreArray({runtime::Duration(2s)}));

  LoopbackServer dropping([](const LoopbackRequest&) { return Reply::drop(); });
  run = run_against(dropping.url(""));
  ASSERT_FALSE(run.cards);
  EXPECT_THAT(run.cards.error(), StartsWith("gave up after 3 attempts: network: "));
}

TEST(GenerateBatch, AnswerOverEightMebibytesIsARetriedNetworkFailure) {
  FakeService fake;
  // 8388609 bytes, one more than the limit, so the test would notice a cap that was even slightly
  // higher.
  const std::size_t over = 8 * 1024 * 1024 + 1;
  // Each of the three attempts needs its own oversized reply, since the failure is retried like
  // other network errors.
  fake.script({FakeReply::oversized(over), FakeReply::oversized(over), FakeReply::oversized(over)});
  runtime::ManualSleeper sleeper;
  auto service = generator::ServiceConfig::from_url(fake.base_url());
  ASSERT_TRUE(service);
  // The transport's default client limits are the generation limits.
  auto cards =
      generator::generate_batch({*service, &sleeper}, {"D"}, "m", db::CardKind::vocab, {}, 20, {});
  ASSERT_FALSE(cards);
  EXPECT_EQ(cards.error(), "gave up after 3 attempts: network: response body too large");
  EXPECT_EQ(fake.requests().size(), 3u);
}

TEST(GenerateBatch, NothingListeningGivesUpAfterThreeNetworkFailures) {
  Outcome run = run_against("http://127.0.0.1:" + std::to_string(closed_port()));
  ASSERT_FALSE(run.cards);
  EXPECT_THAT(run.cards.error(),
              StartsWith("gave up after 3 attempts: network: connection failed"));
  // No pause follows the third failure, as there is no attempt left to wait for.
  EXPECT_THAT(run.pauses, ElementsAreArray({runtime::Duration(2s), runtime::Duration(4s)}));
}

TEST(GenerateBatch, SendsTheDeviceHeadersAndNothingSecret) {
  FakeService fake;
  // This form of generate_batch takes no transport, so the address has to come from the
  // environment. The variable is set after the fake service starts, because its address is not
  // known earlier.
  ScopedEnv url(generator::kServiceUrlEnv, fake.base_url().c_str());
  auto cards = generator::generate_batch({"DEV-42"}, "google/gemini-2.5-flash-lite",
                                         db::CardKind::domain, generator::GenParams{}, 20, {});
  ASSERT_TRUE(cards) << cards.error();
  EXPECT_EQ(cards->size(), 20u);
  auto requests = fake.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& r = requests[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.target, "/generate");
  std::vector<std::pair<std::string, std::string>> ours;
  for (const auto& h : r.headers) {
    std::string name = h.name;
    // Header names do not depend on case, so they are compared in lower case. The spelling that
    // was sent is the one kept in the list.
    for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_NE(name, "authorization");
    if (name == "x-zoplin-device" || name == "x-title" || name == "content-type" ||
        name == "x-zoplin-prompts")
      ours.emplace_back(h.name, h.value);
  }
  // Comparing whole lists also pins the order and spelling of these headers, and a repeated one
  // would fail the test.
  EXPECT_EQ(ours,
            (std::vector<std::pair<std::string, std::string>>{{"x-zoplin-device", "DEV-42"},
                                                              {"x-title", "Zoplin"},
                                                              {"content-type", "application/json"},
                                                              {"x-zoplin-prompts", "0.1.0"}}));
  // The body must equal, byte for byte, what request_body builds from the same arguments.
  EXPECT_EQ(r.body, util::jsonx::dump(generator::request_body("google/gemini-2.5-flash-lite",
                                                              db::CardKind::domain,
                                                              generator::GenParams{}, 20, {})));
}

TEST(GenerateBatch, RefusesAnAddressThatWouldLeaveInTheClear) {
  ScopedEnv url(generator::kServiceUrlEnv, "http://api.example.com");
  auto cards = generator::generate_batch({"D"}, "m", db::CardKind::vocab, {}, 20, {});
  ASSERT_FALSE(cards);
  EXPECT_THAT(cards.error(), StartsWith("service: bad address"));
}

}  // namespace
}  // namespace zoplin::test
