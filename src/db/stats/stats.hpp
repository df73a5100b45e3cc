// The statistics view in one record: today's cards and minutes, completions and skips over a
// window, supply health, wait lengths, per-deck results, the current week, the streak and
// lifetime totals. Computed from waits, card_events, cards, decks and buffer_events; never writes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.hpp"
#include "util/clock.hpp"
#include "util/json.hpp"

namespace zoplin::db::stats {

// One of the six wait-length buckets.
struct HistBucket {
  std::string label;
  std::int64_t count = 0;
};

struct DeckStats {
  std::string deck_id;
  std::string deck_name;
  std::int64_t completed = 0;
  std::int64_t skipped = 0;
  std::int64_t done_pct = 0;  // 0 to 100
};

// Minutes reclaimed on one weekday of the current local week.
struct DayMinutes {
  std::string label;  // "Mon" to "Sun"
  std::int64_t minutes = 0;
};

// Field order is the order of the JSON record.
struct Stats {
  std::int64_t cards_today = 0;
  std::int64_t reclaimed_today_min = 0;
  double completion_rate = 0;
  std::int64_t completed_total = 0;
  std::int64_t skipped_total = 0;
  double starvation_rate = 0;
  bool starvation_slo_ok = true;
  std::int64_t starvation_events = 0;
  std::int64_t serve_attempts = 0;
  std::int64_t starved_waits = 0;
  std::int64_t no_card_waits = 0;
  std::int64_t waits_in_window = 0;
  std::optional<std::int64_t> median_wait_ms;
  std::vector<HistBucket> wait_histogram;
  std::vector<DeckStats> per_deck;
  std::vector<DayMinutes> reclaimed_week;
  std::int64_t reclaimed_week_total_min = 0;
  std::int64_t streak_days = 0;  // at most 730, the days the streak statement reads
  bool streak_alive_today = false;
  std::int64_t today_completed = 0;
  std::int64_t daily_goal = 10;
  std::int64_t lifetime_completed = 0;
  std::int64_t lifetime_reclaimed_min = 0;
};

// Computes the record on a connection whose Db lock the caller holds for the whole call, so the
// figures agree with each other. `range` exactly "all" selects all time; anything else, or none,
// the last seven local days including today. Never fails: a statement that fails leaves its
// figures at their defaults.
Stats compute_stats(Conn& conn, std::optional<std::string_view> range, const util::Clock& clock);

// Records with their fields in declaration order.
void to_json(ordered_json& out, const HistBucket& b);
void to_json(ordered_json& out, const DeckStats& d);
void to_json(ordered_json& out, const DayMinutes& d);
void to_json(ordered_json& out, const Stats& s);

}  // namespace zoplin::db::stats
