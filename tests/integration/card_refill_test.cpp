// One refill's worth of card supply on loopback: stock check, avoid list, credentials and
// parameters from the store, a batch from the fake web service, insertion and the records.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "buffer/events.hpp"
#include "buffer/refill.hpp"
#include "generator/batch.hpp"
#include "generator/insert.hpp"
#include "support/fake_service.hpp"
#include "support/test_env.hpp"

namespace zoplin::test {
namespace {

TEST(CardRefill, GeneratedBatchBecomesTwentyReadyCardsAndARefillOk) {
  FakeService fake;
  auto conn = memory_db();
  ASSERT_TRUE(conn.execute("UPDATE settings SET value = ?1 WHERE key = 'domain_topics'",
                           R"(["security","ai_ml"])"));
  for (db::CardKind kind : {db::CardKind::domain, db::CardKind::vocab}) {
    auto before = buffer::begin_refill_check(conn, kind);
    ASSERT_TRUE(before);
    EXPECT_EQ(*before, 0);
    auto params = generator::GenParams::from_settings(settings::get_all(conn));
    auto avoid = generator::existing_fronts(conn, kind);
    auto auth = generator::resolve_auth(conn);

    runtime::ManualSleeper sleeper;
    auto service = generator::ServiceConfig::from_url(fake.base_url());
    ASSERT_TRUE(service);
    auto cards = generator::generate_batch({*service, &sleeper}, auth,
                                           "google/gemini-2.5-flash-lite", kind, params, 20, avoid);
    ASSERT_TRUE(cards) << cards.error();
    auto inserted = buffer::apply_refill(conn, kind, params, *cards);
    ASSERT_TRUE(inserted) << inserted.error();
    EXPECT_EQ(*inserted, 20);
    EXPECT_EQ(buffer::ready_count(conn, kind), 20);
    EXPECT_FALSE(buffer::recently_failed(conn, kind));
  }
  auto ok = db::read_text(conn,
                          "SELECT detail FROM buffer_events WHERE usecase = 'vocab' AND "
                          "event = 'refill_ok'");
  EXPECT_EQ(ok, R"({"after":20,"gen_source":"openrouter","inserted":20})");
  EXPECT_EQ(db::read_int(conn,
                         "SELECT COUNT(*) FROM cards WHERE deck_id = 'gen_domain_security' "
                         "AND state = 'ready' AND gen_source = 'openrouter'"),
            20);
  EXPECT_EQ(db::read_int(conn, "SELECT COUNT(*) FROM buffer_events WHERE event = 'refill_start'"),
            2);
  // The vocabulary batch avoids nothing of the knowledge cards: the avoid list is per type.
  auto requests = fake.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_THAT(requests[0].body, ::testing::HasSubstr(R"("enum":["security","ai_ml"])"));
  EXPECT_THAT(requests[1].body, ::testing::Not(::testing::HasSubstr("Do NOT generate")));
}

}  // namespace
}  // namespace zoplin::test
