// Schema text and migrations.
#include "db/schema.hpp"

#include <string>

#include <fmt/format.h>

namespace zoplin::db::schema {

const std::string_view kSchemaV1 = R"sql(
-- decks: decks of cards, the two starter decks and the decks of generated and news cards
CREATE TABLE IF NOT EXISTS decks (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  usecase TEXT NOT NULL,
  is_builtin INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL
);
-- cards: one schema for every kind of card
CREATE TABLE IF NOT EXISTS cards (
  id TEXT PRIMARY KEY,
  type TEXT NOT NULL,
  deck_id TEXT NOT NULL REFERENCES decks(id),
  front TEXT NOT NULL,
  back TEXT NOT NULL,
  source_url TEXT,
  srs_interval INTEGER NOT NULL DEFAULT 0,
  srs_ease REAL NOT NULL DEFAULT 2.5,
  srs_due TEXT,
  state TEXT NOT NULL DEFAULT 'ready',
  batch_date TEXT,
  shared_ready INTEGER NOT NULL DEFAULT 0,
  gen_source TEXT NOT NULL DEFAULT 'starter',
  created_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_cards_serve ON cards(type, state, srs_due);
CREATE INDEX IF NOT EXISTS idx_cards_news_batch ON cards(type, batch_date);
-- waits: one row per agent wait
CREATE TABLE IF NOT EXISTS waits (
  id TEXT PRIMARY KEY,
  session_id TEXT NOT NULL,
  source TEXT NOT NULL,
  started_at TEXT NOT NULL,
  ended_at TEXT,
  duration_ms INTEGER,
  card_shown INTEGER NOT NULL DEFAULT 0,
  card_id TEXT,
  blocked INTEGER NOT NULL DEFAULT 0,
  outcome TEXT
);
CREATE INDEX IF NOT EXISTS idx_waits_started ON waits(started_at);
-- card_events: every interaction with a card
CREATE TABLE IF NOT EXISTS card_events (
  id TEXT PRIMARY KEY,
  card_id TEXT NOT NULL,
  wait_id TEXT,
  action TEXT NOT NULL,
  created_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_card_events_card ON card_events(card_id);
-- buffer_events: the log of buffer and generation operations
CREATE TABLE IF NOT EXISTS buffer_events (
  id TEXT PRIMARY KEY,
  usecase TEXT NOT NULL,
  event TEXT NOT NULL,
  detail TEXT,
  created_at TEXT NOT NULL
);
-- saved_links: links the user kept to read later
CREATE TABLE IF NOT EXISTS saved_links (
  id TEXT PRIMARY KEY,
  card_id TEXT NOT NULL,
  url TEXT NOT NULL,
  saved_at TEXT NOT NULL
);
-- settings: key-value settings whose values are JSON text
CREATE TABLE IF NOT EXISTS settings (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
)sql";

// Only additions, so a build that knows version 2 still reads and writes the file; the triggers
// live in the file and keep the summaries exact under such a build's writes too.
const std::string_view kSchemaV3 = R"sql(
-- Partial indexes: only the rows the statements look for, so a year of history adds little.
-- the back-off check: the newest failure of a kind, and any success after it
CREATE INDEX IF NOT EXISTS idx_buffer_events_fail ON buffer_events(usecase, created_at)
  WHERE event = 'refill_fail';
CREATE INDEX IF NOT EXISTS idx_buffer_events_ok ON buffer_events(usecase, created_at)
  WHERE event = 'refill_ok';
CREATE INDEX IF NOT EXISTS idx_buffer_events_starvation ON buffer_events(event)
  WHERE event = 'starvation';
-- the serves and stock counts over ready cards: the deck draw probes each deck, the picks order
-- by due date, then age
CREATE INDEX IF NOT EXISTS idx_cards_deck ON cards(type, state, deck_id, srs_due)
  WHERE state = 'ready';
CREATE INDEX IF NOT EXISTS idx_cards_due ON cards(type, state, srs_due, created_at)
  WHERE state = 'ready';
-- the statistics: completions and skips by time, waits by length
CREATE INDEX IF NOT EXISTS idx_card_events_action ON card_events(action, created_at, card_id)
  WHERE action IN ('completed','tap_skip','longpress_skip');
CREATE INDEX IF NOT EXISTS idx_waits_length ON waits(duration_ms, started_at);
-- wait_totals: waits per shown flag and outcome (quoted, so NULL is a key of its own), with the
-- sum of their integer lengths and the number of lengths of another type
CREATE TABLE IF NOT EXISTS wait_totals (
  card_shown NOT NULL,
  outcome_key TEXT NOT NULL,
  n INTEGER NOT NULL,
  ms INTEGER NOT NULL,
  odd INTEGER NOT NULL,
  PRIMARY KEY (card_shown, outcome_key)
) WITHOUT ROWID;
-- card_event_tallies: the number of card_events rows of each card and action, for the actions
-- the statistics count
CREATE TABLE IF NOT EXISTS card_event_tallies (
  card_id TEXT NOT NULL,
  action TEXT NOT NULL,
  n INTEGER NOT NULL,
  PRIMARY KEY (action, card_id)
) WITHOUT ROWID;
-- completion_minutes: completions per UTC minute ("YYYY-MM-DDTHH:MM"), for the streak; the
-- minute of the time read to the millisecond, rounded, as julianday reads it
CREATE TABLE IF NOT EXISTS completion_minutes (
  minute TEXT PRIMARY KEY,
  n INTEGER NOT NULL
) WITHOUT ROWID;
CREATE TRIGGER IF NOT EXISTS card_events_tally_insert AFTER INSERT ON card_events BEGIN
  INSERT INTO card_event_tallies (card_id, action, n) SELECT NEW.card_id, NEW.action, 1
    WHERE NEW.action IN ('completed','tap_skip','longpress_skip')
    ON CONFLICT (action, card_id) DO UPDATE SET n = n + 1;
  INSERT INTO completion_minutes (minute, n)
    SELECT strftime('%Y-%m-%dT%H:%M', julianday(NEW.created_at)), 1
    WHERE NEW.action = 'completed' AND strftime('%Y-%m-%dT%H:%M', julianday(NEW.created_at)) IS NOT NULL
    ON CONFLICT (minute) DO UPDATE SET n = n + 1;
END;
CREATE TRIGGER IF NOT EXISTS card_events_tally_delete AFTER DELETE ON card_events BEGIN
  UPDATE card_event_tallies SET n = n - 1 WHERE card_id = OLD.card_id AND action = OLD.action;
  DELETE FROM card_event_tallies WHERE card_id = OLD.card_id AND action = OLD.action AND n <= 0;
  UPDATE completion_minutes SET n = n - 1
    WHERE OLD.action = 'completed' AND minute = strftime('%Y-%m-%dT%H:%M', julianday(OLD.created_at));
  DELETE FROM completion_minutes
    WHERE minute = strftime('%Y-%m-%dT%H:%M', julianday(OLD.created_at)) AND n <= 0;
END;
CREATE TRIGGER IF NOT EXISTS card_events_tally_update
AFTER UPDATE OF card_id, action, created_at ON card_events BEGIN
  UPDATE card_event_tallies SET n = n - 1 WHERE card_id = OLD.card_id AND action = OLD.action;
  DELETE FROM card_event_tallies WHERE card_id = OLD.card_id AND action = OLD.action AND n <= 0;
  UPDATE completion_minutes SET n = n - 1
    WHERE OLD.action = 'completed' AND minute = strftime('%Y-%m-%dT%H:%M', julianday(OLD.created_at));
  DELETE FROM completion_minutes
    WHERE minute = strftime('%Y-%m-%dT%H:%M', julianday(OLD.created_at)) AND n <= 0;
  INSERT INTO card_event_tallies (card_id, action, n) SELECT NEW.card_id, NEW.action, 1
    WHERE NEW.action IN ('completed','tap_skip','longpress_skip')
    ON CONFLICT (action, card_id) DO UPDATE SET n = n + 1;
  INSERT INTO completion_minutes (minute, n)
    SELECT strftime('%Y-%m-%dT%H:%M', julianday(NEW.created_at)), 1
    WHERE NEW.action = 'completed' AND strftime('%Y-%m-%dT%H:%M', julianday(NEW.created_at)) IS NOT NULL
    ON CONFLICT (minute) DO UPDATE SET n = n + 1;
END;
CREATE TRIGGER IF NOT EXISTS waits_total_insert AFTER INSERT ON waits BEGIN
  INSERT INTO wait_totals VALUES (NEW.card_shown, quote(NEW.outcome), 1,
    CASE WHEN typeof(NEW.duration_ms) = 'integer' THEN NEW.duration_ms ELSE 0 END,
    typeof(NEW.duration_ms) NOT IN ('integer', 'null'))
    ON CONFLICT (card_shown, outcome_key) DO UPDATE SET n = n + excluded.n,
      ms = ms + excluded.ms, odd = odd + excluded.odd;
END;
CREATE TRIGGER IF NOT EXISTS waits_total_delete AFTER DELETE ON waits BEGIN
  UPDATE wait_totals SET n = n - 1,
    ms = ms - CASE WHEN typeof(OLD.duration_ms) = 'integer' THEN OLD.duration_ms ELSE 0 END,
    odd = odd - (typeof(OLD.duration_ms) NOT IN ('integer', 'null'))
    WHERE card_shown = OLD.card_shown AND outcome_key = quote(OLD.outcome);
  DELETE FROM wait_totals WHERE card_shown = OLD.card_shown AND outcome_key = quote(OLD.outcome)
    AND n <= 0;
END;
CREATE TRIGGER IF NOT EXISTS waits_total_update
AFTER UPDATE OF card_shown, outcome, duration_ms ON waits BEGIN
  UPDATE wait_totals SET n = n - 1,
    ms = ms - CASE WHEN typeof(OLD.duration_ms) = 'integer' THEN OLD.duration_ms ELSE 0 END,
    odd = odd - (typeof(OLD.duration_ms) NOT IN ('integer', 'null'))
    WHERE card_shown = OLD.card_shown AND outcome_key = quote(OLD.outcome);
  DELETE FROM wait_totals WHERE card_shown = OLD.card_shown AND outcome_key = quote(OLD.outcome)
    AND n <= 0;
  INSERT INTO wait_totals VALUES (NEW.card_shown, quote(NEW.outcome), 1,
    CASE WHEN typeof(NEW.duration_ms) = 'integer' THEN NEW.duration_ms ELSE 0 END,
    typeof(NEW.duration_ms) NOT IN ('integer', 'null'))
    ON CONFLICT (card_shown, outcome_key) DO UPDATE SET n = n + excluded.n,
      ms = ms + excluded.ms, odd = odd + excluded.odd;
END;
)sql";

namespace {

// The pool row of card `id` leaves: the last card of its kind and deck takes over its slot. The
// kind and deck are read from the pool row itself, so a row left behind under another kind or
// deck (a REPLACE deletes without firing the delete trigger) still leaves cleanly. Every write
// finds its row by primary key: an update that searched the slot index it changes would collect
// its rows in a temporary table first, which costs a serve a millisecond.
std::string leave_pool(std::string_view id) {
  return fmt::format(R"sql(
  UPDATE serve_pool SET slot = (SELECT slot FROM serve_pool WHERE card_id = {0})
    WHERE card_id = (SELECT last.card_id FROM serve_pool p CROSS JOIN serve_pool_sizes s
                       CROSS JOIN serve_pool last
                     WHERE p.card_id = {0} AND s.type = p.type AND s.deck_id = p.deck_id
                       AND last.type = p.type AND last.deck_id = p.deck_id AND last.slot = s.n);
  UPDATE serve_pool_sizes SET n = n - 1
    WHERE type = (SELECT type FROM serve_pool WHERE card_id = {0})
      AND deck_id = (SELECT deck_id FROM serve_pool WHERE card_id = {0});
  DELETE FROM serve_pool_sizes WHERE n <= 0
    AND type = (SELECT type FROM serve_pool WHERE card_id = {0})
    AND deck_id = (SELECT deck_id FROM serve_pool WHERE card_id = {0});
  DELETE FROM serve_pool WHERE card_id = {0};)sql",
                     id);
}

// The new row of cards joins the pool in slot n + 1 of its kind and deck when it is ready and
// undated.
constexpr std::string_view kJoinPool = R"sql(
  INSERT INTO serve_pool_sizes (type, deck_id, n) SELECT NEW.type, NEW.deck_id, 1
    WHERE NEW.state IS 'ready' AND NEW.srs_due IS NULL AND NEW.id IS NOT NULL
    ON CONFLICT (type, deck_id) DO UPDATE SET n = n + 1;
  INSERT INTO serve_pool (card_id, type, deck_id, slot)
    SELECT NEW.id, NEW.type, NEW.deck_id, n FROM serve_pool_sizes
    WHERE type = NEW.type AND deck_id = NEW.deck_id
      AND NEW.state IS 'ready' AND NEW.srs_due IS NULL AND NEW.id IS NOT NULL;)sql";

// Only additions again. The pool numbers the ready cards without a due date of each kind and deck
// 1..n, so the fallback serve draws one of them uniformly through a few index searches instead of
// ordering every such card by RANDOM(). A card is taken out before it is put in, so a row a
// REPLACE left behind never blocks an insert.
std::string schema_v4() {
  return fmt::format(R"sql(
-- serve_pool: every ready card without a due date (and with an id) in slots 1..n of its kind and
-- deck
CREATE TABLE IF NOT EXISTS serve_pool (
  card_id TEXT PRIMARY KEY,
  type TEXT NOT NULL,
  deck_id TEXT NOT NULL,
  slot INTEGER NOT NULL
) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS idx_serve_pool_slot ON serve_pool(type, deck_id, slot);
-- serve_pool_sizes: n, the number of pool cards of each kind and deck; no row for none
CREATE TABLE IF NOT EXISTS serve_pool_sizes (
  type TEXT NOT NULL,
  deck_id TEXT NOT NULL,
  n INTEGER NOT NULL,
  PRIMARY KEY (type, deck_id)
) WITHOUT ROWID;
CREATE TRIGGER IF NOT EXISTS cards_pool_insert AFTER INSERT ON cards BEGIN{0}{2}
END;
CREATE TRIGGER IF NOT EXISTS cards_pool_delete AFTER DELETE ON cards BEGIN{1}
END;
CREATE TRIGGER IF NOT EXISTS cards_pool_update AFTER UPDATE OF id, type, deck_id, state, srs_due
ON cards WHEN (OLD.state IS 'ready' AND OLD.srs_due IS NULL)
  OR (NEW.state IS 'ready' AND NEW.srs_due IS NULL) BEGIN{1}{0}{2}
END;
)sql",
                     leave_pool("NEW.id"), leave_pool("OLD.id"), kJoinPool);
}

// Version 5: the duplicate test of a generated card's front (type and the front trimmed and
// lower-cased) is one index search instead of a walk over every card of the type.
constexpr std::string_view kSchemaV5 = R"sql(
CREATE INDEX IF NOT EXISTS idx_cards_front ON cards(type, lower(trim(front)));
)sql";

// The summaries of the rows a version-2 file already holds; empty on a new file.
constexpr std::string_view kFillSummaries = R"sql(
INSERT INTO card_event_tallies (card_id, action, n)
  SELECT card_id, action, COUNT(*) FROM card_events
  WHERE action IN ('completed','tap_skip','longpress_skip') GROUP BY card_id, action;
INSERT INTO completion_minutes (minute, n)
  SELECT m, COUNT(*) FROM (SELECT strftime('%Y-%m-%dT%H:%M', julianday(created_at)) AS m FROM card_events
                           WHERE action = 'completed')
  WHERE m IS NOT NULL GROUP BY m;
INSERT INTO wait_totals
  SELECT card_shown, quote(outcome), COUNT(*),
         SUM(CASE WHEN typeof(duration_ms) = 'integer' THEN duration_ms ELSE 0 END),
         COUNT(*) FILTER (WHERE typeof(duration_ms) NOT IN ('integer', 'null'))
  FROM waits GROUP BY card_shown, quote(outcome);
)sql";

// The pool of the cards a version-3 file already holds, each kind and deck numbered from 1.
constexpr std::string_view kFillPool = R"sql(
INSERT INTO serve_pool_sizes (type, deck_id, n)
  SELECT type, deck_id, COUNT(*) FROM cards
  WHERE state = 'ready' AND srs_due IS NULL AND id IS NOT NULL GROUP BY type, deck_id;
INSERT INTO serve_pool (card_id, type, deck_id, slot)
  SELECT id, type, deck_id, ROW_NUMBER() OVER (PARTITION BY type, deck_id ORDER BY rowid)
  FROM cards WHERE state = 'ready' AND srs_due IS NULL AND id IS NOT NULL;
)sql";

Result<void> upgrade(Conn& conn, std::int64_t version) {
  if (version <= 0) TRY(conn.exec(kSchemaV1));
  if (version <= 1) TRY(conn.exec("ALTER TABLE cards ADD COLUMN category TEXT;"));
  if (version <= 2) {
    TRY(conn.exec(kSchemaV3));
    TRY(conn.exec(kFillSummaries));
  }
  if (version <= 3) {
    TRY(conn.exec(schema_v4()));
    TRY(conn.exec(kFillPool));
  }
  TRY(conn.exec(kSchemaV5));
  TRY(conn.exec("PRAGMA user_version = 5;"));
  return ok();
}

Result<std::int64_t> user_version(Conn& conn) {
  TRY_ASSIGN(Stmt stmt, conn.prepare("PRAGMA user_version"));
  TRY_ASSIGN(bool row, stmt.step());
  return row ? stmt.int64(0) : 0;
}

}  // namespace

Result<void> migrate(Conn& conn) {
  TRY_ASSIGN(std::int64_t version, user_version(conn));
  if (version >= kCurrentVersion) return ok();

  // One transaction: every step and the version land together or not at all. The version is
  // read again inside it: another copy starting at the same instant may have migrated meanwhile.
  return in_write_transaction(conn, [&conn]() -> Result<void> {
    TRY_ASSIGN(std::int64_t now, user_version(conn));
    return now >= kCurrentVersion ? ok() : upgrade(conn, now);
  });
}

}  // namespace zoplin::db::schema
