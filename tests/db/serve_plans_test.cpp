// The serving statements keep their plans: index searches only, through the indexes meant for
// them, whether a due card, an undated one or none is there to serve.
#include <gtest/gtest.h>

#include "db/cards.hpp"
#include "support/card_rows.hpp"
#include "support/query_plans.hpp"
#include "support/test_env.hpp"
#include "util/time.hpp"

namespace zoplin::db::cards {
namespace {

using test::add_card;
using test::add_deck;

TEST(ServePlans, EveryServeSearchesItsIndexes) {
  const util::ManualClock clock(*util::parse_rfc3339("2026-12-16T12:00:00Z"));
  struct Case {
    const char* name;
    std::vector<std::string> excluded;
    std::optional<std::string> due;  // the due date of the one vocab card
    bool any;                        // serve_any rather than serve_card
    std::vector<std::string> indexes;
  };
  const std::vector<Case> cases{
      {"vocab due", {"news", "concept"}, "2026-12-16T11:00:00+00:00", false, {"idx_cards_due"}},
      {"vocab undated", {"news", "concept"}, std::nullopt, false, {"idx_cards_deck"}},
      {"news", {"vocab", "concept"}, std::nullopt, false, {"idx_cards_due"}},
      {"nothing servable", {"news"}, "2027-01-01T00:00:00+00:00", false, {}},
      {"any due", {}, "2026-12-16T11:00:00+00:00", true, {"idx_cards_due"}},
      {"any undated", {}, std::nullopt, true, {"idx_cards_due", "idx_serve_pool_slot"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Conn conn = test::memory_db();
    add_deck(conn, "v", "vocab");
    add_deck(conn, "n", "news");
    add_card(conn, {.id = "card-v", .type = "vocab", .deck_id = "v", .srs_due = c.due});
    add_card(conn, {.id = "card-n", .type = "news", .deck_id = "n"});
    auto plans = test::plans_of(conn, [&] {
      if (c.any)
        (void)serve_any(conn, c.excluded, clock);
      else
        (void)serve_card(conn, c.excluded, clock);
    });
    EXPECT_FALSE(plans.empty());
    test::expect_index_searches(plans, c.indexes);
  }
}

}  // namespace
}  // namespace zoplin::db::cards
