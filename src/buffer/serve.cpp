// serve_and_refill: the locked serve sequence, then the kicks.
#include "buffer/serve.hpp"

#include "buffer/events.hpp"
#include "buffer/kick.hpp"
#include "db/card_kind.hpp"
#include "db/db.hpp"

namespace zoplin::buffer {
namespace {

// The serve, the wait update, the starvation record and the fallback, on the locked connection.
std::optional<db::cards::ServedCard> serve_locked(db::Conn& conn,
                                                  const std::vector<std::string>& excluded,
                                                  const std::string& wait_id) {
  if (auto card = db::cards::serve_card(conn, excluded)) {
    (void)conn.execute("UPDATE waits SET card_shown = 1, card_id = ?1 WHERE id = ?2", card->id,
                       wait_id);
    return card;
  }
  json counts = json::object();
  for (db::CardKind kind : db::kAllCardKinds)
    counts[std::string(db::to_text(kind))] = ready_count(conn, kind);
  log_buffer_event(conn, "serve", "starvation",
                   {{"counts", std::move(counts)}, {"source", "claude_code"}});
  auto card = db::cards::serve_any(conn, excluded);
  if (card)
    (void)conn.execute(
        "UPDATE waits SET card_shown = 1, card_id = ?1, outcome = 'starved' WHERE id = ?2",
        card->id, wait_id);
  else
    (void)conn.execute("UPDATE waits SET outcome = 'no_card' WHERE id = ?1", wait_id);
  return card;
}

}  // namespace

Result<std::optional<db::cards::ServedCard>> try_serve_and_refill(
    App& app, const std::vector<std::string>& excluded, const std::string& wait_id) {
  Result<std::optional<db::cards::ServedCard>> card = std::optional<db::cards::ServedCard>();
  {
    auto conn = app.db().conn();
    // The write lock first: a store that another program holds is an error here, not an empty
    // stock, and once it is held no statement of the serve can meet that lock.
    if (auto began = conn->exec("BEGIN IMMEDIATE"); !began) {
      card = Err{began.error()};
    } else {
      card = serve_locked(*conn, excluded, wait_id);
      if (auto done = conn->exec("COMMIT"); !done) {
        (void)conn->exec("ROLLBACK");
        card = Err{done.error()};
      }
    }
  }
  // Each kick takes the Db lock itself, and the lock is not re-entrant.
  for (db::CardKind kind : db::kAllCardKinds) kick_refill(app, kind);
  return card;
}

std::optional<db::cards::ServedCard> serve_and_refill(App& app,
                                                      const std::vector<std::string>& excluded,
                                                      const std::string& wait_id) {
  auto card = try_serve_and_refill(app, excluded, wait_id);
  if (!card) return std::nullopt;
  return std::move(*card);
}

}  // namespace zoplin::buffer
