// Buffer stock counts, refill back-off and the buffer_events log.
#include "buffer/events.hpp"

#include <chrono>

#include <fmt/format.h>

#include "db/cards.hpp"
#include "util/ids.hpp"
#include "util/line_limit.hpp"
#include "util/log.hpp"
#include "util/time.hpp"

namespace zoplin::buffer {
namespace {

constexpr std::int64_t kBackoffSeconds = 600;
constexpr std::int64_t kTarget = 20;

// One line a minute per kind: the back-off spaces failures out by ten minutes, but a store that
// cannot record them keeps no back-off, and then each kick fails again.
util::LineLimit& fail_lines(db::CardKind kind) {
  static util::LineLimit limits[]{util::LineLimit(std::chrono::minutes(1)),
                                  util::LineLimit(std::chrono::minutes(1)),
                                  util::LineLimit(std::chrono::minutes(1))};
  return limits[static_cast<int>(kind)];
}

// The servable stock, counted up to `limit` rows (-1: no limit). The serving's reading of
// disabled_decks: a malformed value disables nothing, as it does there.
std::int64_t count_stock(db::Conn& conn, db::CardKind kind, const util::Clock& clock,
                         std::int64_t limit) {
  const auto disabled = db::cards::disabled_decks(conn);
  const std::string sql = fmt::format(
      "SELECT COUNT(*) FROM (SELECT 1 FROM cards WHERE type = ?1 AND state = 'ready' AND "
      "(srs_due IS NULL OR srs_due <= ?2) AND gen_source != 'starter' AND deck_id NOT IN {} "
      "LIMIT ?3)",
      db::cards::deck_list(4, disabled.size()));
  auto stmt = conn.query(sql, db::to_text(kind), util::rfc3339_utc(clock.now()), limit);
  if (!stmt) return 0;
  db::cards::bind_decks(*stmt, 4, disabled);
  auto row = stmt->step();
  if (!row || !*row) return 0;
  return stmt->int64(0);
}

}  // namespace

std::int64_t refill_threshold(db::CardKind kind) { return kind == db::CardKind::news ? 5 : 20; }

std::int64_t ready_count(db::Conn& conn, db::CardKind kind, const util::Clock& clock) {
  return count_stock(conn, kind, clock, -1);
}

bool above_threshold(db::Conn& conn, db::CardKind kind, const util::Clock& clock) {
  // One row past the threshold answers it: a year of ready cards is not walked for each kick.
  const std::int64_t threshold = refill_threshold(kind);
  return count_stock(conn, kind, clock, threshold + 1) > threshold;
}

bool recently_failed(db::Conn& conn, db::CardKind kind, const util::Clock& clock) {
  const std::string_view usecase = db::to_text(kind);
  auto failed_at = db::read_text(conn,
                                 "SELECT created_at FROM buffer_events WHERE usecase=?1 AND "
                                 "event='refill_fail' ORDER BY created_at DESC LIMIT 1",
                                 usecase);
  if (!failed_at) return false;
  auto later_ok = db::read_int(conn,
                               "SELECT COUNT(*) FROM buffer_events WHERE usecase=?1 AND "
                               "event='refill_ok' AND created_at > ?2",
                               usecase, *failed_at)
                      .value_or(0);
  if (later_ok > 0) return false;
  auto when = util::parse_rfc3339(*failed_at);
  if (!when) return false;
  auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(clock.now() - *when).count();
  return elapsed >= 0 && elapsed < kBackoffSeconds;
}

std::optional<std::int64_t> begin_refill_check(db::Conn& conn, db::CardKind kind,
                                               const util::Clock& clock) {
  if (above_threshold(conn, kind, clock)) return std::nullopt;
  std::int64_t before = ready_count(conn, kind, clock);
  log_buffer_event(
      conn, db::to_text(kind), "refill_start",
      {{"batch", kind == db::CardKind::news ? 5 : 20}, {"before", before}, {"target", kTarget}},
      clock);
  return before;
}

void log_refill_fail(db::Conn& conn, db::CardKind kind, std::string_view error,
                     const util::Clock& clock) {
  log_buffer_event(conn, db::to_text(kind), "refill_fail", {{"error", std::string(error)}}, clock);
  if (auto held = fail_lines(kind).take()) {
    const std::string text = util::log::outside(error, 300);
    if (*held > 0)
      util::log::infof("buffer", "refill {} failed: {} ({} more failed runs)", db::to_text(kind),
                       text, *held);
    else
      util::log::infof("buffer", "refill {} failed: {}", db::to_text(kind), text);
  }
}

void log_buffer_event(db::Conn& conn, std::string_view usecase, std::string_view event,
                      const json& detail, const util::Clock& clock) {
  std::string id = new_event_id(clock);
  std::string text = util::jsonx::dump(detail);
  auto done = conn.execute(
      "INSERT INTO buffer_events (id, usecase, event, detail, created_at) VALUES (?1, ?2, ?3, ?4, "
      "?5)",
      id, usecase, event, text, util::rfc3339_utc(clock.now()));
  (void)done;  // the log never fails its caller
}

void reset_fail_lines() {
  for (db::CardKind kind : db::kAllCardKinds) fail_lines(kind).reset();
}

std::string new_event_id(const util::Clock& clock) { return util::ids::next_buffer_id(clock); }

}  // namespace zoplin::buffer
