// Supply-health figures of the card buffer: how many waits asked for a card and how many of them
// the buffer could not serve from stock.
#pragma once

#include <cstdint>

#include "db/sqlite.hpp"

namespace zoplin::db::stats {

// All-time figures, in this field order.
struct StarvationStats {
  std::int64_t serve_attempts = 0;     // waits that asked for a card
  std::int64_t starved_waits = 0;      // waits served only by the fallback
  std::int64_t no_card_waits = 0;      // waits that got no card
  std::int64_t starvation_events = 0;  // starvation rows in buffer_events
  double starvation_rate = 0;          // (starved + no card) / attempts; 0 without attempts
};

// Runs on a connection whose Db lock the caller holds. Never fails: a count whose statement
// fails is 0.
StarvationStats starvation_stats(db::Conn& conn);

}  // namespace zoplin::db::stats
