// Schema text and migrations.
#include "db/schema.hpp"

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

namespace {

Result<void> upgrade(Conn& conn, std::int64_t version) {
  if (version <= 0) TRY(conn.exec(kSchemaV1));
  TRY(conn.exec("ALTER TABLE cards ADD COLUMN category TEXT;"));
  TRY(conn.exec("PRAGMA user_version = 2;"));
  return ok();
}

}  // namespace

Result<void> migrate(Conn& conn) {
  TRY_ASSIGN(Stmt stmt, conn.prepare("PRAGMA user_version"));
  TRY_ASSIGN(bool row, stmt.step());
  std::int64_t version = row ? stmt.int64(0) : 0;
  if (version >= kCurrentVersion) return ok();

  // One transaction: the schema, the new column and the version land together or not at all.
  TRY(conn.exec("BEGIN IMMEDIATE;"));
  if (auto r = upgrade(conn, version); !r) {
    (void)conn.exec("ROLLBACK;");
    return r;
  }
  if (auto r = conn.exec("COMMIT;"); !r) {
    (void)conn.exec("ROLLBACK;");
    return r;
  }
  return ok();
}

}  // namespace zoplin::db::schema
