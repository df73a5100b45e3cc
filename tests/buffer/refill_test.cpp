// The refill run against the fake web service and a loopback feed: the check phase, what each
// branch records, the model id, storage failures and the lock during the network phase.
#include "buffer/refill.hpp"

#include <future>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "buffer/events.hpp"
#include "db/db.hpp"
#include "support/card_rows.hpp"
#include "support/refill_app.hpp"
#include "support/test_env.hpp"

namespace zoplin::buffer {
namespace {

using namespace std::chrono_literals;
using test::FakeReply;
using test::ScopedEnv;

// These tests drive run_refill against a RefillApp, which bundles a store, a fake service and a
// sleeper, and then read the buffer_events rows the run left behind. A run that passes the check
// phase writes refill_start first and then one refill_ok or refill_fail, so most tests compare the
// last row's exact detail text. Tests whose cases need their own script, settings or counters
// build a fresh RefillApp per case instead of using the fixture's h_. A connection taken from
// db().conn() must be released before run_refill starts, because the run locks the same store.
class RefillTest : public ::testing::Test {
 protected:
  // The outcome rows of a kind, in order, as "event detail".
  std::vector<std::string> rows(const std::string& kind) {
    // The connection lives until the return, so rows() must not be called while the test still
    // holds one of its own.
    auto conn = h_.db().conn();
    std::vector<std::string> out;
    auto stmt = conn->query(
        "SELECT event, detail FROM buffer_events WHERE usecase = ?1 ORDER BY rowid", kind);
    while (stmt && *stmt->step()) out.push_back(*stmt->text(0) + " " + *stmt->text(1));
    return out;
  }

  test::RefillApp h_;
};

// The limits are inclusive: vocab still refills at 20 and stops at 21, news refills at 5 and stops
// at 6.
TEST_F(RefillTest, StockAboveTheThresholdEndsTheRunWithoutARow) {
  struct Case {
    std::string kind;
    int ready;
    bool proceeds;
  } cases[] = {{"vocab", 21, false},
               {"vocab", 20, true},
               {"concept", 21, false},
               {"news", 6, false},
               {"news", 5, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind + " " + std::to_string(c.ready));
    // All cases share h_, so the stock, decks and outcome rows of the previous case have to go
    // first, or they would add to this case's ready count and to rows().
    h_.sql("DELETE FROM cards; DELETE FROM decks WHERE is_builtin = 0; DELETE FROM buffer_events;");
    h_.ready_cards(c.kind, c.ready);
    run_refill(h_.app(), db::parse_card_kind(c.kind).value());
    auto r = rows(c.kind);
    if (!c.proceeds) {
      EXPECT_THAT(r, ::testing::IsEmpty());
      continue;
    }
    // One refill_start and one outcome row. Only the first is compared, since the outcome differs
    // by kind.
    ASSERT_EQ(r.size(), 2u);
    // The batch is 5 for news and 20 for the other kinds, while the target stays 20 for both. With
    // 5 news cards in stock the row reads batch 5, before 5, target 20.
    EXPECT_EQ(r[0], fmt::format(R"(refill_start {{"batch":{},"before":{},"target":20}})",
                                c.kind == "news" ? 5 : 20, c.ready));
  }
  // Only the vocab run at 20 asked the service; the news run found no feed item first.
  EXPECT_EQ(h_.service().requests().size(), 1u);
}

TEST_F(RefillTest, GenerationRecordsItsOutcome) {
  // The message in this body ends up in the recorded detail after the status and its reason
  // phrase, as in "http 401 Unauthorized: bad device".
  const auto err = [](int status, const char* message) {
    return FakeReply::json(status, {{"error", {{"message", message}}}});
  };
  // The script lists the replies in order, and once it is used up the fake answers with a normal
  // batch; that is why an empty script succeeds and a single 503 is followed by refill_ok. Pauses
  // fall between attempts only, so three failures give two of them, 2s and 4s.
  struct Case {
    const char* name;
    std::vector<FakeReply> script;
    std::string outcome;
    std::size_t requests;
    std::vector<runtime::Duration> pauses;
  } cases[] = {
      {"a batch is stored",
       {},
       R"(refill_ok {"after":20,"gen_source":"openrouter","inserted":20})",
       1,
       {}},
      {"a client error ends the attempts at once",
       {err(401, "bad device")},
       R"(refill_fail {"error":"http 401 Unauthorized: bad device"})",
       1,
       {}},
      {"rate limited three times",
       {err(429, "slow down"), err(429, "slow down"), err(429, "still too fast")},
       R"(refill_fail {"error":"gave up after 3 attempts: http 429 Too Many Requests: still too fast"})",
       3,
       {2s, 4s}},
      {"a server error then a batch",
       {err(503, "busy")},
       R"(refill_ok {"after":20,"gen_source":"openrouter","inserted":20})",
       2,
       {2s}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new app per case starts the request list and the recorded pauses from zero.
    test::RefillApp h;
    h.service().script(c.script);
    run_refill(h.app(), db::CardKind::domain);
    auto conn = h.db().conn();
    // There is no usecase filter here, unlike in rows(), so the size check below also proves that
    // the run logged nothing under another kind.
    auto stmt = conn->query("SELECT event || ' ' || detail FROM buffer_events ORDER BY rowid");
    std::vector<std::string> r;
    while (stmt && *stmt->step()) r.push_back(*stmt->text(0));
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[1], c.outcome);
    EXPECT_EQ(h.service().requests().size(), c.requests);
    EXPECT_EQ(h.sleeper().slept(), c.pauses);
  }
}

// The setting holds JSON text. A JSON string is used as it is, even when empty, while a number
// such as 42 or a missing row gives the default model.
TEST_F(RefillTest, ModelIdComesFromGenModelWhenItIsAString) {
  struct Case {
    std::optional<std::string> stored;  // nothing: the row is missing
    std::string model;
  } cases[] = {{R"("")", ""},
               {R"("my/model")", "my/model"},
               {"42", "google/gemini-2.5-flash-lite"},
               {{}, "google/gemini-2.5-flash-lite"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored.value_or("missing"));
    test::RefillApp h;
    {
      // The block ends the connection before the runs below need the store.
      auto conn = h.db().conn();
      if (c.stored)
        ASSERT_TRUE(
            conn->execute("UPDATE settings SET value = ?1 WHERE key = 'gen_model'", *c.stored));
      else
        ASSERT_TRUE(conn->execute("DELETE FROM settings WHERE key = 'gen_model'"));
    }
    // Without a fresh item the news run would end before asking the model, and only one of the two
    // requests would arrive.
    h.serve_fresh_news(1);
    run_refill(h.app(), db::CardKind::vocab);
    run_refill(h.app(), db::CardKind::news);
    auto requests = h.service().requests();
    ASSERT_EQ(requests.size(), 2u);
    for (const auto& r : requests) EXPECT_EQ(util::jsonx::parse(r.body)->at("model"), c.model);
  }
}

TEST_F(RefillTest, KnownFrontsAreNotStoredAgain) {
  {
    auto conn = h_.db().conn();
    test::add_deck(*conn, "old", "vocab");
    // The cards are consumed, so they do not count as ready stock and the run goes ahead, yet
    // their fronts still count as known. Each front is stored with a leading space.
    for (int i = 1; i <= 20; ++i)
      ASSERT_TRUE(conn->execute(
          "INSERT INTO cards (id, type, deck_id, front, back, state, gen_source, created_at) "
          "VALUES (?1, 'vocab', 'old', ?2, 'b', 'consumed', 'openrouter', "
          "'2026-01-01T00:00:00+00:00')",
          "old" + std::to_string(i), " Card " + std::to_string(i)));
  }
  run_refill(h_.app(), db::CardKind::vocab);
  // A batch that adds nothing is a failure, so the back-off holds the kind instead of a request
  // at every kick.
  EXPECT_EQ(rows("vocab").back(),
            R"(refill_fail {"error":"no new cards: every card of the batch was already stored"})");
  {
    auto conn = h_.db().conn();
    EXPECT_TRUE(buffer::recently_failed(*conn, db::CardKind::vocab));
  }
  // The avoid list reached the prompt.
  EXPECT_THAT(h_.service().requests().at(0).body, ::testing::HasSubstr("Card 20"));
}

// News takes at most five items per run, so 8 served items give 5 cards. Its retry pauses are 1s
// and 2s, half of those for generated cards. The categories column is the raw JSON stored in the
// setting: a bare string is not an array, so the defaults apply, and they cover the served feed
// because both items become cards.
TEST_F(RefillTest, NewsBranchRecordsItsOutcome) {
  const auto err = [](int status) {
    return FakeReply::json(status, {{"error", {{"message", "down"}}}});
  };
  struct Case {
    const char* name;
    int items;
    const char* categories;
    std::vector<FakeReply> script;
    std::string outcome;
    std::vector<runtime::Duration> pauses;
  } cases[] = {
      {"fresh items become cards",
       3,
       R"(["ai_dev"])",
       {},
       R"(refill_ok {"after":3,"gen_source":"openrouter","inserted":3})",
       {}},
      {"at most five items are summarised",
       8,
       R"(["ai_dev"])",
       {},
       R"(refill_ok {"after":5,"gen_source":"openrouter","inserted":5})",
       {}},
      {"categories that are not an array fall back to the defaults",
       2,
       R"("ai_dev")",
       {},
       R"(refill_ok {"after":2,"gen_source":"openrouter","inserted":2})",
       {}},
      {"no fresh item", 0, R"(["ai_dev"])", {}, R"(refill_fail {"error":"no_feed_items"})", {}},
      {"no feed of the chosen categories",
       3,
       R"(["science"])",
       {},
       R"(refill_fail {"error":"no_feed_items"})",
       {}},
      {"the summaries fail three times",
       2,
       R"(["ai_dev"])",
       {err(500), err(502), err(500)},
       R"(refill_fail {"error":"gave up after 3 attempts: http 500 Internal Server Error: down"})",
       {1s, 2s}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::RefillApp h;
    {
      auto conn = h.db().conn();
      ASSERT_TRUE(conn->execute("UPDATE settings SET value = ?1 WHERE key = 'news_categories'",
                                c.categories));
    }
    h.serve_fresh_news(c.items);
    h.service().script(c.script);
    run_refill(h.app(), db::CardKind::news);
    auto conn = h.db().conn();
    // Picks the newest row other than refill_start, which is the outcome of this run.
    EXPECT_EQ(db::read_text(*conn,
                            "SELECT event || ' ' || detail FROM buffer_events WHERE "
                            "event != 'refill_start' ORDER BY rowid DESC LIMIT 1"),
              c.outcome);
    EXPECT_EQ(h.sleeper().slept(), c.pauses);
    // The model is asked only when there is something to summarise.
    EXPECT_EQ(h.service().requests().empty(), c.outcome.find("no_feed_items") != std::string::npos);
  }
}

TEST_F(RefillTest, AStorageFailureRecordsTheDatabaseErrorInBothBranches) {
  // The trigger aborts each card insert, and its message becomes the database error that the
  // detail repeats without a prefix. Inserts into buffer_events are untouched, so the failure can
  // still be recorded.
  h_.sql(
      "CREATE TRIGGER no_cards BEFORE INSERT ON cards BEGIN SELECT RAISE(ABORT, 'disk on fire'); "
      "END;");
  // The news branch needs items to get as far as storing cards.
  h_.serve_fresh_news(2);
  for (const char* kind : {"vocab", "news"}) {
    SCOPED_TRACE(kind);
    run_refill(h_.app(), db::parse_card_kind(kind).value());
    EXPECT_EQ(rows(kind).back(), R"(refill_fail {"error":"disk on fire"})");
  }
}

// An unusable service address stops both branches before any request, recorded as refill_fail.
TEST_F(RefillTest, AnUnusableServiceAddressIsRecordedAsARefillFailure) {
  h_.serve_fresh_news(2);
  // The variable changes after h_ was built and the runs still see it, so the address is read
  // during a run and not when the app is created.
  ScopedEnv bad("ZOPLIN_SERVICE_URL", "ftp://cards.example");
  for (const char* kind : {"vocab", "news"}) {
    SCOPED_TRACE(kind);
    run_refill(h_.app(), db::parse_card_kind(kind).value());
    EXPECT_EQ(rows(kind).back(),
              R"(refill_fail {"error":"service: bad address \"ftp://cards.example\": only https )"
              R"(is allowed"})");
  }
  EXPECT_TRUE(h_.service().requests().empty());
}

// The service holds its answer for a second while the test locks the store from another
// thread: a run holding the lock across the request would keep the test waiting that long.
TEST_F(RefillTest, TheLockIsFreeWhileTheServiceIsAnswering) {
  // The two kinds stand for the two branches: concept sends a card_batch request and news a
  // news_cards request, so both schemas get a delayed reply below.
  for (const char* kind : {"concept", "news"}) {
    SCOPED_TRACE(kind);
    test::RefillApp h;
    h.serve_fresh_news(2);
    auto& service = h.service();
    service.on_schema("card_batch", [&](const json& request) {
      auto reply = service.deterministic_cards(request, 20);
      reply.delay = 1s;
      return reply;
    });
    service.on_schema("news_cards", [](const json& request) {
      auto reply = test::FakeService::news_cards(request);
      reply.delay = 1s;
      return reply;
    });
    std::thread run([&] { run_refill(h.app(), db::parse_card_kind(kind).value()); });
    // Waits until the request has reached the service, so the lock attempt falls inside the
    // one-second delay. The 10s limit keeps a run that never asks from hanging the test.
    auto until = std::chrono::steady_clock::now() + 10s;
    while (service.requests().empty() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(5ms);
    ASSERT_EQ(service.requests().size(), 1u);
    // Taking the connection on another thread lets the wait below time out instead of blocking the
    // test itself.
    auto locked = std::async(std::launch::async, [&] { auto conn = h.db().conn(); });
    // 500ms is well under the 1s delay: if the run held the lock across the request, the future
    // would not be ready yet.
    EXPECT_EQ(locked.wait_for(500ms), std::future_status::ready);
    // The run uses h by reference, so it must finish before h is destroyed and before its outcome
    // is counted.
    run.join();
    EXPECT_EQ(h.events(kind, "refill_ok"), 1);
  }
}

}  // namespace
}  // namespace zoplin::buffer
