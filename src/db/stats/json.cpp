// The statistics record as JSON, keys in field order.
#include "db/stats/stats.hpp"

namespace zoplin::db::stats {

// Turns the statistics record and its three nested row types into JSON. The Stats overload assigns
// its vectors directly, and the library finds the overloads for the elements by argument type, so
// a new nested type needs its own to_json in this namespace. ordered_json keeps keys in the order
// they are inserted, so the order of the statements is the order of the output.
void to_json(ordered_json& out, const HistBucket& b) {
  out = ordered_json{{"label", b.label}, {"count", b.count}};
}

void to_json(ordered_json& out, const DeckStats& d) {
  out = ordered_json{{"deck_id", d.deck_id},
                     {"deck_name", d.deck_name},
                     {"completed", d.completed},
                     {"skipped", d.skipped},
                     {"done_pct", d.done_pct}};
}

void to_json(ordered_json& out, const DayMinutes& d) {
  out = ordered_json{{"label", d.label}, {"minutes", d.minutes}};
}

void to_json(ordered_json& out, const Stats& s) {
  // Replaces whatever out held, so no earlier keys survive.
  out = ordered_json::object();
  out["cards_today"] = s.cards_today;
  out["reclaimed_today_min"] = s.reclaimed_today_min;
  out["completion_rate"] = s.completion_rate;
  out["completed_total"] = s.completed_total;
  out["skipped_total"] = s.skipped_total;
  out["starvation_rate"] = s.starvation_rate;
  out["starvation_slo_ok"] = s.starvation_slo_ok;
  out["starvation_events"] = s.starvation_events;
  out["serve_attempts"] = s.serve_attempts;
  out["starved_waits"] = s.starved_waits;
  out["no_card_waits"] = s.no_card_waits;
  out["waits_in_window"] = s.waits_in_window;
  // An unset median is written as null, so the key is present even when the window has no waits.
  out["median_wait_ms"] = s.median_wait_ms ? ordered_json(*s.median_wait_ms) : ordered_json();
  out["wait_histogram"] = s.wait_histogram;
  out["per_deck"] = s.per_deck;
  out["reclaimed_week"] = s.reclaimed_week;
  out["reclaimed_week_total_min"] = s.reclaimed_week_total_min;
  out["streak_days"] = s.streak_days;
  out["streak_alive_today"] = s.streak_alive_today;
  out["today_completed"] = s.today_completed;
  out["daily_goal"] = s.daily_goal;
  out["lifetime_completed"] = s.lifetime_completed;
  out["lifetime_reclaimed_min"] = s.lifetime_reclaimed_min;
}

}  // namespace zoplin::db::stats
