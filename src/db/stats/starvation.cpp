// The counts behind the starvation figures: three over waits, one over buffer_events.
#include "db/stats/starvation.hpp"

namespace zoplin::db::stats {

StarvationStats starvation_stats(db::Conn& conn) {
  StarvationStats s;
  // The attempts are the shown waits (idx_waits_shown) and the unshown ones that starved or
  // found no card (idx_waits_outcome); each count is a range of an index.
  auto shown = db::read_int(conn, "SELECT COUNT(*) FROM waits WHERE card_shown = 1");
  if (auto stmt = conn.query(
          "SELECT COUNT(*) FILTER (WHERE card_shown IS NOT 1), COUNT(*) FILTER (WHERE outcome = "
          "'starved'), COUNT(*) FILTER (WHERE outcome = 'no_card') FROM waits WHERE outcome IN "
          "('no_card','starved')");
      shown && stmt) {
    if (auto row = stmt->step(); row && *row) {
      s.serve_attempts = *shown + stmt->int64(0);
      s.starved_waits = stmt->int64(1);
      s.no_card_waits = stmt->int64(2);
    }
  }
  s.starvation_events =
      db::read_int(conn, "SELECT COUNT(*) FROM buffer_events WHERE event = 'starvation'")
          .value_or(0);
  if (s.serve_attempts > 0)
    s.starvation_rate = static_cast<double>(s.starved_waits + s.no_card_waits) /
                        static_cast<double>(s.serve_attempts);
  return s;
}

}  // namespace zoplin::db::stats
