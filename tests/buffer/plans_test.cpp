// The checks of a kick keep their plans: the stock count and the back-off check search indexes.
#include <gtest/gtest.h>

#include "buffer/events.hpp"
#include "support/query_plans.hpp"
#include "support/test_env.hpp"
#include "util/time.hpp"

namespace zoplin::test {
namespace {

TEST(BufferPlans, StockAndBackOffSearchTheirIndexes) {
  db::Conn conn = memory_db();
  util::ManualClock clock(*util::parse_rfc3339("2026-12-16T12:00:00Z"));
  buffer::log_refill_fail(conn, db::CardKind::vocab, "network: timeout", clock);
  clock.advance(std::chrono::seconds(30));
  buffer::log_buffer_event(conn, "vocab", "refill_ok", {{"after", 23}}, clock);
  auto plans = plans_of(conn, [&] {
    (void)buffer::ready_count(conn, db::CardKind::vocab, clock);
    (void)buffer::recently_failed(conn, db::CardKind::vocab, clock);
  });
  EXPECT_EQ(plans.size(),
            4u);  // the disabled decks, the stock, the newest failure, a later success
  expect_index_searches(plans, {"idx_cards_due", "idx_buffer_events_fail", "idx_buffer_events_ok"});
}

}  // namespace
}  // namespace zoplin::test
