// The statistics keep their plans: no statement reads cards, card_events, waits or buffer_events
// other than by an index search, over a week or all time.
#include <gtest/gtest.h>

#include "db/stats/stats_fixture.hpp"
#include "support/query_plans.hpp"

namespace zoplin::db::stats {
namespace {

class StatsPlans : public StatsFixture {};

TEST_F(StatsPlans, EveryStatementSearchesItsIndexes) {
  deck("d", "Deck");
  card("c", "d");
  event("c", "completed", "2026-12-16T08:00:00+00:00");
  event("c", "tap_skip", "2026-12-15T08:00:00+00:00");
  wait("2026-12-16T08:00:00+00:00", 61'000);
  wait("2026-12-16T09:00:00+00:00", std::nullopt, false, "no_card");
  for (const char* range : {"week", "all"}) {
    SCOPED_TRACE(range);
    auto plans = test::plans_of(conn_, [&] { (void)stats(range); });
    std::vector<std::string> indexes{"idx_waits_started", "idx_card_events_action",
                                     "idx_buffer_events_starvation"};
    if (std::string_view(range) == "all") indexes.push_back("idx_waits_length");
    test::expect_index_searches(plans, indexes);
  }
}

}  // namespace
}  // namespace zoplin::db::stats
