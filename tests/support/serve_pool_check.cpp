// The pool recomputed from the cards, against the pool tables.
#include "support/serve_pool_check.hpp"

#include <gtest/gtest.h>

namespace zoplin::test {

// Checks the serving pool against the cards with queries that count offending rows, so each
// expects 0. Membership and sizes are compared by EXCEPT in both directions, since one direction
// finds only what the other side lacks. Slots are checked by minimum, maximum and distinct count
// together: 1, 2, 4 fails on the maximum and 1, 1, 3 on the distinct count.
void expect_pool_exact(db::Conn& conn) {
  // A query that fails to run gives -1, so it cannot pass for 0.
  auto count = [&](const char* sql) { return db::read_int(conn, sql).value_or(-1); };
  constexpr const char* kMembers =
      "SELECT id, type, deck_id FROM cards WHERE state = 'ready' AND srs_due IS NULL AND id IS NOT "
      "NULL";
  EXPECT_EQ(count((std::string("SELECT COUNT(*) FROM (") + kMembers +
                   " EXCEPT SELECT card_id, type, deck_id FROM serve_pool)")
                      .c_str()),
            0)
      << "ready undated cards missing from the pool";
  EXPECT_EQ(count((std::string("SELECT COUNT(*) FROM (SELECT card_id, type, deck_id FROM "
                               "serve_pool EXCEPT ") +
                   kMembers + ")")
                      .c_str()),
            0)
      << "pool rows of cards that are not ready and undated";
  // Per kind and deck: slots 1..n, each once, and the size row says n.
  EXPECT_EQ(count("SELECT COUNT(*) FROM (SELECT type, deck_id, COUNT(*) AS n FROM serve_pool "
                  "GROUP BY type, deck_id HAVING MIN(slot) <> 1 OR MAX(slot) <> n OR "
                  "COUNT(DISTINCT slot) <> n)"),
            0)
      << "slots not numbered 1..n";
  // A bucket of three pool rows fails here when its size row says 2 or does not exist.
  EXPECT_EQ(count("SELECT COUNT(*) FROM (SELECT type, deck_id, COUNT(*) FROM serve_pool GROUP BY "
                  "type, deck_id EXCEPT SELECT type, deck_id, n FROM serve_pool_sizes)"),
            0)
      << "sizes that disagree with the pool";
  // Grouping yields no row for an empty bucket, so even a leftover size row with n = 0 is
  // reported.
  EXPECT_EQ(count("SELECT COUNT(*) FROM (SELECT type, deck_id, n FROM serve_pool_sizes EXCEPT "
                  "SELECT type, deck_id, COUNT(*) FROM serve_pool GROUP BY type, deck_id)"),
            0)
      << "size rows of empty or unknown buckets";
}

}  // namespace zoplin::test
