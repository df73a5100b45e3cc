// The figures over card_events. The windows read the index by action and time; all time reads
// the per-card tallies that triggers keep, less the few events dated before the window; the
// streak probes the completions per minute day by day. The joins to cards and decks run only
// for the cards that have events.
#include "db/stats/events.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <tuple>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "db/stats/rows.hpp"
#include "util/time.hpp"

namespace zoplin::db::stats {
namespace {

constexpr std::string_view kCounted = "action IN ('completed','tap_skip','longpress_skip')";

// The decks whose results the window counts (stub decks are left out).
struct DeckTally {
  std::string id, name, usecase;
  bool readable = true;  // id and name are text; a deck without is left out of per_deck only
  std::int64_t completed = 0, skipped = 0;
};
struct Decks {
  std::vector<DeckTally> decks;
  std::unordered_map<std::string, std::size_t> by_id;
};

// Adds rows (card, done, n) of `source`, bound to `arg`, to the decks of their cards.
bool add_tallies(Conn& conn, std::string_view source, std::string_view arg, Decks& out) {
  std::string sql = fmt::format(
      "SELECT e.card_id, d.id, d.name, d.usecase, e.done, e.n FROM ({}) e JOIN cards c ON c.id = "
      "e.card_id JOIN decks d ON d.id = c.deck_id WHERE d.id NOT LIKE 'stub_%'",
      source);
  auto stmt = arg.empty() ? conn.query(sql) : conn.query(sql, arg);
  if (!stmt) return false;
  return each_row(*stmt, [&](const Stmt& row) {
    auto card = row.text(0), id = row.as_text(1);
    if (!card || !id) return;  // such a card can match no event
    auto [it, added] = out.by_id.try_emplace(*id, out.decks.size());
    if (added) {
      auto name = row.text(2);
      out.decks.push_back({*id, name.value_or(""), row.as_text(3).value_or(""),
                           row.is_text(1) && name.has_value(), 0, 0});
    }
    auto& tally = out.decks[it->second];
    (row.int64(4) != 0 ? tally.completed : tally.skipped) += row.int64(5);
  });
}

// The completions and skips per deck from window_start on; all time is every tallied event
// less those whose time sorts before the window's start.
std::optional<Decks> read_window(Conn& conn, const std::string& window_start, bool all_time) {
  Decks out;
  auto events_since = fmt::format(
      "SELECT card_id, action = 'completed' AS done, COUNT(*) AS n FROM card_events WHERE {} AND "
      "created_at >= ?1 GROUP BY card_id, done",
      kCounted);
  if (!all_time) {
    if (!add_tallies(conn, events_since, window_start, out)) return std::nullopt;
    return out;
  }
  auto tallied = fmt::format(
      "SELECT card_id, action = 'completed' AS done, SUM(n) AS n FROM card_event_tallies WHERE {} "
      "GROUP BY card_id, done",
      kCounted);
  auto events_before = fmt::format(
      "SELECT card_id, action = 'completed' AS done, -COUNT(*) AS n FROM card_events WHERE {} AND "
      "created_at < ?1 GROUP BY card_id, done",
      kCounted);
  if (!add_tallies(conn, tallied, "", out) || !add_tallies(conn, events_before, window_start, out))
    return std::nullopt;
  return out;
}

std::int64_t done_pct(std::int64_t completed, std::int64_t skipped) {
  if (completed + skipped <= 0) return 0;
  double pct = static_cast<double>(completed) / static_cast<double>(completed + skipped) * 100.0;
  return static_cast<std::int64_t>(std::round(pct));  // halves away from zero
}

void apply_window(std::vector<DeckTally>& decks, Stats& s) {
  for (const auto& d : decks) {
    s.completed_total += d.completed;
    s.skipped_total += d.skipped;
  }
  if (s.completed_total + s.skipped_total >= 1)
    s.completion_rate = static_cast<double>(s.completed_total) /
                        static_cast<double>(s.completed_total + s.skipped_total);
  std::erase_if(decks,
                [](const DeckTally& d) { return !d.readable || d.completed + d.skipped <= 0; });
  std::sort(decks.begin(), decks.end(), [](const DeckTally& a, const DeckTally& b) {
    return std::tie(a.usecase, a.name, a.id) < std::tie(b.usecase, b.name, b.id);
  });
  for (auto& d : decks)
    s.per_deck.push_back({std::move(d.id), std::move(d.name), d.completed, d.skipped,
                          done_pct(d.completed, d.skipped)});
}

// "YYYY-MM-DDTHH:MM" in UTC, the key of completion_minutes. Local days start on whole minutes.
std::string minute_of(util::SysTime t) { return util::rfc3339_utc(t).substr(0, 16); }

// Marks each day within a streak's reach that holds a completion, one index probe a day.
std::optional<Streak> streak_of(Conn& conn, Date today) {
  auto probe = conn.prepare(
      "SELECT EXISTS (SELECT 1 FROM completion_minutes WHERE minute >= ?1 AND minute < ?2)");
  auto later = conn.prepare("SELECT EXISTS (SELECT 1 FROM completion_minutes WHERE minute >= ?1)");
  if (!probe || !later) return std::nullopt;
  StreakDays days(today);
  auto starts = days.day_starts();
  auto holds = [](Stmt& stmt) {
    auto row = stmt.step();
    return row && *row && stmt.int64(0) != 0;
  };
  const int reach = static_cast<int>(starts.size()) - 2;  // starts[i] begins today - reach + i
  std::string from = minute_of(starts.front());
  for (std::size_t i = 0; i + 1 < starts.size(); ++i) {
    std::string to = minute_of(starts[i + 1]);
    probe->reset();
    probe->bind(1, from).bind(2, to);
    if (holds(*probe)) days.add(add_days(today, static_cast<int>(i) - reach));
    from = std::move(to);
  }
  later->bind(1, from);
  if (holds(*later)) days.add(add_days(today, 1));
  return days.walk();
}

}  // namespace

void event_figures(Conn& conn, const std::string& window_start, bool all_time,
                   const std::string& today_start, Date today, Stats& s) {
  // card_events itself first: when it cannot be read, every figure here keeps its default.
  // The action list repeated is what lets SQLite use the partial idx_card_events_action.
  auto today_completed =
      read_int(conn,
               fmt::format("SELECT COUNT(*) FROM card_events WHERE {} AND action "
                           "= 'completed' AND created_at >= ?1",
                           kCounted),
               today_start);
  if (!today_completed) return;
  auto lifetime_completed = read_int(
      conn, "SELECT COALESCE(SUM(n), 0) FROM card_event_tallies WHERE action = 'completed'");
  auto streak = streak_of(conn, today);
  if (!lifetime_completed || !streak) return;
  if (auto decks = read_window(conn, window_start, all_time)) apply_window(decks->decks, s);
  s.today_completed = *today_completed;
  s.lifetime_completed = *lifetime_completed;
  s.streak_days = streak->days;
  s.streak_alive_today = streak->alive_today;
}

}  // namespace zoplin::db::stats
