// Card gestures as statements on the locked store.
#include "cards/gestures.hpp"

#include <chrono>

#include "db/card_kind.hpp"
#include "db/cards.hpp"
#include "settings/store.hpp"
#include "util/ids.hpp"
#include "util/time.hpp"

namespace zoplin::cards {
namespace {

// Turns a gesture into statements on the caller's connection. Each of the three gestures changes
// its card or link first and ends in record_card_event, whose result tells the caller whether the
// gesture was logged. No transaction is opened here, so statements that ran before a failure are
// not rolled back by this code. set_wait_outcome stands apart: it touches the wait's row and logs
// no event.
constexpr std::chrono::seconds kSkipDelay{600};

}  // namespace

Result<void> record_card_event(db::Conn& conn, std::string_view card_id,
                               const std::optional<std::string>& wait_id, std::string_view action,
                               const util::Clock& clock) {
  std::string id = util::ids::next_event_id(clock);
  std::string now = util::rfc3339_utc(clock.now());
  return conn.execute(
      "INSERT INTO card_events (id, card_id, wait_id, action, created_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5)",
      id, card_id, wait_id, action, now);
}

Result<void> apply_tap_skip(db::Conn& conn, std::string_view card_id,
                            const std::optional<std::string>& wait_id, const util::Clock& clock) {
  // A skip at 12:00:00 makes the card due at 12:10:00. srs_interval is left alone, so a skip does
  // not move the card along its repetition ladder.
  std::string due = util::rfc3339_utc(clock.now() + kSkipDelay);
  (void)conn.execute("UPDATE cards SET state = 'ready', srs_due = ?1 WHERE id = ?2", due, card_id);
  return record_card_event(conn, card_id, wait_id, "tap_skip", clock);
}

Result<void> apply_save_later(db::Conn& conn, std::string_view card_id,
                              const std::optional<std::string>& wait_id, const util::Clock& clock) {
  std::string url =
      db::read_text(conn, "SELECT source_url FROM cards WHERE id = ?1", card_id).value_or("");
  // This id is for the saved link; record_card_event draws another for the event row.
  std::string id = util::ids::next_event_id(clock);
  std::string now = util::rfc3339_utc(clock.now());
  TRY(conn.execute("INSERT INTO saved_links (id, card_id, url, saved_at) VALUES (?1, ?2, ?3, ?4)",
                   id, card_id, url, now));
  return record_card_event(conn, card_id, wait_id, "save_later", clock);
}

Result<std::optional<std::string>> apply_longpress_skip(db::Conn& conn, std::string_view card_id,
                                                        const std::optional<std::string>& wait_id,
                                                        const util::Clock& clock) {
  // Read first because the kind decides which switch to turn off and is also the answer; when it
  // is empty, both updates are skipped.
  auto kind = db::read_text(conn, "SELECT type FROM cards WHERE id = ?1", card_id);
  if (kind) {
    // A stored type that names no kind has no switch to turn off; the card still goes.
    if (auto known = db::parse_card_kind(*kind)) settings::set_mode_for_type(conn, *known, false);
    (void)db::cards::suppress_card(conn, card_id);
  }
  TRY(record_card_event(conn, card_id, wait_id, "longpress_skip", clock));
  return kind;
}

// The IS NULL test is needed: in SQL, NULL NOT IN (...) is NULL, not true, so a wait without an
// outcome would otherwise never get one.
void set_wait_outcome(db::Conn& conn, std::string_view wait_id, std::string_view outcome) {
  (void)conn.execute(
      "UPDATE waits SET outcome = ?1 WHERE id = ?2 "
      "AND (outcome IS NULL OR outcome NOT IN ('starved', 'no_card'))",
      outcome, wait_id);
}

}  // namespace zoplin::cards
