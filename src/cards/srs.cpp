// The repetition ladder and the reschedule statement.
#include "cards/srs.hpp"

#include <cstdint>

#include "util/time.hpp"

namespace zoplin::cards {

// Works out when a completed card comes back: schedule_after_complete reads the card's kind and
// step, next_delay turns them into a wait, and one update stores the due time and the following
// step. News gets no delay and its row stays untouched; domain waits three days at every step.
std::optional<std::chrono::seconds> next_delay(db::CardKind kind, std::int64_t interval) {
  if (kind == db::CardKind::news) return std::nullopt;
  if (kind == db::CardKind::domain) return std::chrono::seconds(3 * 86400);
  switch (interval) {
    case 0:
      return std::chrono::seconds(86400);
    case 1:
      return std::chrono::seconds(3 * 86400);
    case 2:
      return std::chrono::seconds(7 * 86400);
    case 3:
      return std::chrono::seconds(16 * 86400);
    // Step 4 and beyond stay at 30 days, so the count may keep growing.
    default:
      return std::chrono::seconds(30 * 86400);
  }
}

Result<void> schedule_after_complete(db::Conn& conn, std::string_view card_id,
                                     const util::Clock& clock) {
  TRY_ASSIGN(db::Stmt read,
             conn.query("SELECT type, srs_interval FROM cards WHERE id = ?1", card_id));
  TRY_ASSIGN(bool found, read.step());
  if (!found) return ok();
  // A missing or unknown type falls back to vocab and so follows the ladder.
  auto kind = db::parse_card_kind(read.as_text(0).value_or("")).value_or(db::CardKind::vocab);
  std::int64_t interval = read.int64(1);
  // Uses the step before it is raised: a card at 1 is due in 3 days and stored as 2.
  auto delay = next_delay(kind, interval);
  if (!delay) return ok();
  std::string due = util::rfc3339_utc(clock.now() + *delay);
  // Saturates instead of overflowing on a corrupt count.
  std::int64_t next = interval == INT64_MAX ? interval : interval + 1;
  return conn.execute(
      "UPDATE cards SET srs_interval = ?1, srs_due = ?2, state = 'ready' WHERE id = ?3", next, due,
      card_id);
}

}  // namespace zoplin::cards
