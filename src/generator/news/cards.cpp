// The statements of the news deck.
#include "generator/news/cards.hpp"

#include "util/ids.hpp"
#include "util/time.hpp"

namespace zoplin::generator::news {

// Stores summarised articles as rows of the cards table and reports how much of today's batch is
// left. insert_news_batch writes rows in state 'ready' under the caller's batch date, and
// news_status counts the rows whose date equals local_today, so a batch counts as today's only if
// its date has that same form. The table is the only state these functions share.
void to_json(ordered_json& out, const NewsStatus& status) {
  out = ordered_json::object();
  out["total_today"] = status.total_today;
  out["remaining_today"] = status.remaining_today;
  out["done"] = status.done;
}

std::vector<std::string> existing_news_urls(db::Conn& conn) {
  // A value stored as something other than text cannot be a link and is skipped.
  return db::read_texts(conn,
                        "SELECT source_url FROM cards WHERE type='news' AND source_url IS NOT NULL "
                        "ORDER BY created_at DESC LIMIT 100");
}

Result<std::size_t> insert_news_batch(db::Conn& conn, const std::vector<NewsCard>& cards,
                                      const std::string& batch_date, const util::Clock& clock) {
  // Read once, so the whole batch shares one created_at and sorting by that column leaves its
  // cards tied.
  const std::string now = util::rfc3339_utc(clock.now());
  // OR IGNORE keeps an existing deck row, so later batches pass through here unchanged.
  TRY(
      conn.execute("INSERT OR IGNORE INTO decks (id, name, usecase, is_builtin, created_at) "
                   "VALUES ('gen_news', 'Daily News', 'news', 0, ?1)",
                   now));
  TRY_ASSIGN(db::Stmt insert,
             conn.prepare("INSERT INTO cards (id, type, deck_id, front, back, source_url, srs_due, "
                          "state, batch_date, shared_ready, gen_source, created_at, category) "
                          "VALUES (?1, 'news', 'gen_news', ?2, ?3, ?4, NULL, 'ready', ?5, 1, "
                          "'openrouter', ?6, ?7)"));
  for (const auto& card : cards) {
    insert.reset();
    insert.bind(1, "news-" + util::ids::next_buffer_id(clock))
        .bind(2, card.front)
        .bind(3, card.back)
        .bind(4, card.source_url)
        .bind(5, batch_date)
        .bind(6, now);
    // Both branches bind parameter 7, so no card can carry over the category of the one before.
    if (card.category.empty()) {
      insert.bind(7, db::Null{});
    } else {
      insert.bind(7, card.category);
    }
    TRY(insert.run());
  }
  // Reached only when every insert succeeded, so the size equals the rows added; an empty batch
  // gives 0.
  return cards.size();
}

std::string local_today(const util::Clock& clock) { return util::local_date(clock.now()); }

NewsStatus news_status(db::Conn& conn, const util::Clock& clock) {
  const std::string today = local_today(clock);
  NewsStatus status;
  status.total_today =
      db::read_int(conn, "SELECT COUNT(*) FROM cards WHERE type='news' AND batch_date=?1", today)
          .value_or(0);
  status.remaining_today =
      db::read_int(conn,
                   "SELECT COUNT(*) FROM cards WHERE type='news' AND batch_date=?1 AND "
                   "state='ready'",
                   today)
          .value_or(0);
  // With 5 cards and 0 ready this is true; with no cards today it stays false.
  status.done = status.remaining_today == 0 && status.total_today > 0;
  return status;
}

}  // namespace zoplin::generator::news
