// The counts behind the starvation figures: three from the wait totals, one over buffer_events.
#include "db/stats/starvation.hpp"

namespace zoplin::db::stats {

StarvationStats starvation_stats(db::Conn& conn) {
  StarvationStats s;
  // The attempts are the shown waits and the unshown ones that starved or found no card, read
  // from the per-flag and per-outcome totals the triggers keep. A file whose waits table is gone
  // gives the defaults, as reading the table itself would.
  if (auto stmt = conn.query(
          "SELECT COALESCE(SUM(n) FILTER (WHERE card_shown = 1 OR outcome_key IN "
          "('''no_card''','''starved''')), 0), COALESCE(SUM(n) FILTER (WHERE outcome_key = "
          "'''starved'''), 0), COALESCE(SUM(n) FILTER (WHERE outcome_key = '''no_card'''), 0) "
          "FROM wait_totals");
      stmt && conn.readable("waits")) {
    if (auto row = stmt->step(); row && *row) {
      s.serve_attempts = stmt->int64(0);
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
