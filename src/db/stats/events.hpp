// The figures that read card_events: completions and skips in the window, overall and per deck,
// today's and lifetime completions, and the streak.
#pragma once

#include <string>

#include "db/stats/calendar.hpp"
#include "db/stats/stats.hpp"

namespace zoplin::db::stats {

// Fills completed_total, skipped_total, completion_rate, per_deck, today_completed,
// lifetime_completed, streak_days and streak_alive_today. When card_events cannot be read all of
// them keep their defaults; when only cards or decks cannot, just the window's figures do.
// all_time: the window is all time, read from the tallies rather than from the events.
void event_figures(Conn& conn, const std::string& window_start, bool all_time,
                   const std::string& today_start, Date today, Stats& s);

}  // namespace zoplin::db::stats
