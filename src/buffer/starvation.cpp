// The four counting statements behind the starvation figures.
#include "buffer/starvation.hpp"

namespace zoplin::buffer {

// Counts rows of waits and buffer_events, then derives the rate from the wait counts alone; a
// count that cannot be read becomes 0.
StarvationStats starvation_stats(db::Conn& conn) {
  StarvationStats s;
  // A starved wait also has card_shown = 1; the OR still counts its row once.
  s.serve_attempts = db::read_int(conn,
                                  "SELECT COUNT(*) FROM waits WHERE card_shown = 1 OR outcome IN "
                                  "('no_card','starved')")
                         .value_or(0);
  s.starved_waits =
      db::read_int(conn, "SELECT COUNT(*) FROM waits WHERE outcome = 'starved'").value_or(0);
  s.no_card_waits =
      db::read_int(conn, "SELECT COUNT(*) FROM waits WHERE outcome = 'no_card'").value_or(0);
  s.starvation_events =
      db::read_int(conn, "SELECT COUNT(*) FROM buffer_events WHERE event = 'starvation'")
          .value_or(0);
  // Avoids dividing by zero. With 10 attempts, 1 starved and 1 no_card, the rate is 0.2.
  if (s.serve_attempts > 0)
    s.starvation_rate = static_cast<double>(s.starved_waits + s.no_card_waits) /
                        static_cast<double>(s.serve_attempts);
  return s;
}

}  // namespace zoplin::buffer
