// card_events holds a row for every interaction, hundreds of thousands after a year, and has no
// index on action or time: every figure over it comes from a single scan. The join to cards and
// decks is done here against the few thousand cards rather than once per event in SQLite.
#include "db/stats/events.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "db/stats/rows.hpp"
#include "util/time.hpp"

namespace zoplin::db::stats {
namespace {

// The decks whose results the window counts (stub decks are left out) and their cards.
struct DeckTally {
  std::string id, name, usecase;
  bool readable = true;  // id and name are text; a deck without is left out of per_deck only
  std::int64_t completed = 0, skipped = 0;
};
struct Decks {
  std::vector<DeckTally> decks;
  std::unordered_map<std::string, std::size_t> of_card;
};

std::optional<Decks> read_decks(Conn& conn) {
  auto stmt = conn.query(
      "SELECT c.id, d.id, d.name, d.usecase FROM cards c JOIN decks d ON d.id = c.deck_id WHERE "
      "d.id NOT LIKE 'stub_%'");
  if (!stmt) return std::nullopt;
  Decks out;
  std::unordered_map<std::string, std::size_t> by_id;
  bool read = each_row(*stmt, [&](const Stmt& row) {
    auto card = row.text(0), id = row.as_text(1);
    if (!card || !id) return;  // such a card can match no event
    auto [it, added] = by_id.try_emplace(*id, out.decks.size());
    if (added) {
      auto name = row.text(2);
      out.decks.push_back({*id, name.value_or(""), row.as_text(3).value_or(""),
                           row.is_text(1) && name.has_value(), 0, 0});
    }
    out.of_card.emplace(*card, it->second);
  });
  if (!read) return std::nullopt;
  return out;
}

std::int64_t done_pct(std::int64_t completed, std::int64_t skipped) {
  if (completed + skipped <= 0) return 0;
  double pct = static_cast<double>(completed) / static_cast<double>(completed + skipped) * 100.0;
  return static_cast<std::int64_t>(std::round(pct));  // halves away from zero
}

// Marks the local day of one completion time. Times as the store writes them are converted
// here; anything else goes to SQLite's own date function, which accepts more forms.
class CompletionDays {
 public:
  CompletionDays(Conn& conn, Date today) : conn_(conn), days_(today) {}

  void add(const std::string& text) {
    bool plain = text.size() >= 20 && (text[10] == 'T' || text[10] == ' ') &&
                 text.compare(17, 2, "60") != 0;  // SQLite refuses a leap second
    if (plain) {
      if (auto t = util::parse_rfc3339(text)) return days_.add(*t);
    }
    if (!sqlite_date_) sqlite_date_ = conn_.prepare("SELECT date(?1, 'localtime')");
    if (!*sqlite_date_) return;
    Stmt& stmt = **sqlite_date_;
    stmt.reset();
    stmt.bind(1, text);
    auto row = stmt.step();
    if (!row || !*row) return;
    if (auto date = stmt.text(0))
      if (auto d = parse_date(*date)) days_.add(*d);
  }

  Streak walk() const { return days_.walk(); }

 private:
  Conn& conn_;
  StreakDays days_;
  std::optional<Result<Stmt>> sqlite_date_;
};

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

}  // namespace

void event_figures(Conn& conn, const std::string& window_start, const std::string& today_start,
                   Date today, Stats& s) {
  std::optional<Decks> decks = read_decks(conn);
  // The time comparisons stay in SQL, text against text as everywhere in the statistics. Every
  // completion is read (the lifetime count and the streak need them), a skip only inside the
  // window; the card only inside the window and the time only of a completion. The time test
  // goes before the action list, which SQLite checks more slowly, so most skips stop at it.
  auto stmt = conn.query(
      "SELECT CASE WHEN created_at >= ?1 THEN card_id END, action = 'completed', created_at >= "
      "?2, CASE WHEN action = 'completed' THEN created_at END FROM card_events WHERE action = "
      "'completed' OR (created_at >= ?1 AND action IN ('tap_skip','longpress_skip'))",
      window_start, today_start);
  if (!stmt) return;
  std::int64_t today_completed = 0, lifetime_completed = 0;
  CompletionDays days(conn, today);
  bool read = each_row(*stmt, [&](const Stmt& row) {
    bool completed = row.int64(1) != 0;
    if (decks) {
      if (auto card = row.text(0)) {
        if (auto it = decks->of_card.find(*card); it != decks->of_card.end()) {
          auto& tally = decks->decks[it->second];
          ++(completed ? tally.completed : tally.skipped);
        }
      }
    }
    if (!completed) return;
    ++lifetime_completed;
    if (row.int64(2) != 0) ++today_completed;
    if (auto at = row.text(3)) days.add(*at);
  });
  if (!read) return;
  if (decks) apply_window(decks->decks, s);
  s.today_completed = today_completed;
  s.lifetime_completed = lifetime_completed;
  Streak streak = days.walk();
  s.streak_days = streak.days;
  s.streak_alive_today = streak.alive_today;
}

}  // namespace zoplin::db::stats
