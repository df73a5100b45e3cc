// News cards in the store: stored links, insertion and today's status.
#include "generator/news/cards.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/test_env.hpp"
#include "util/time.hpp"

namespace zoplin::generator::news {
namespace {

// Each test gets its own store and a clock standing at 2026-12-15T10:30:00 UTC: 1797330600 is 348
// days and 37800 seconds after the start of 2026.
class NewsCards : public ::testing::Test {
 protected:
  db::Conn conn_ = test::memory_db();
  util::ManualClock clock_{util::SysTime(std::chrono::seconds(1'797'330'600))};
};

TEST_F(NewsCards, InsertStoresReadyNewsCardsInTheNewsDeck) {
  // The second card leaves back and category empty, because the two are stored differently: the
  // back as empty text, the category as NULL.
  const std::vector<NewsCard> cards = {{"F1", "B1", "https://a.example/1", "tech"},
                                       {"F2", "", "https://a.example/2", ""}};
  auto n = insert_news_batch(conn_, cards, "2026-12-15", clock_);
  ASSERT_TRUE(n) << n.error();
  EXPECT_EQ(*n, 2u);

  // The columns are joined into one text; in SQL a NULL in one of them would make the whole NULL
  // and fail the comparison.
  EXPECT_EQ(db::read_text(conn_,
                          "SELECT name || '|' || usecase || '|' || is_builtin FROM decks "
                          "WHERE id='gen_news'"),
            "Daily News|news|0");
  auto stmt = conn_.prepare(
      "SELECT id, type, deck_id, front, back, source_url, srs_due IS NULL, state, batch_date, "
      "shared_ready, gen_source, created_at, category FROM cards WHERE deck_id='gen_news' "
      "ORDER BY front");
  ASSERT_TRUE(stmt);
  ASSERT_TRUE(*stmt->step());
  EXPECT_THAT(*stmt->text(0), ::testing::StartsWith("news-"));
  EXPECT_EQ(stmt->text(1), "news");
  EXPECT_EQ(stmt->text(3), "F1");
  EXPECT_EQ(stmt->text(5), "https://a.example/1");
  EXPECT_EQ(stmt->int64(6), 1);
  EXPECT_EQ(stmt->text(7), "ready");
  EXPECT_EQ(stmt->text(8), "2026-12-15");
  EXPECT_EQ(stmt->int64(9), 1);
  EXPECT_EQ(stmt->text(10), "openrouter");
  EXPECT_EQ(stmt->text(11), util::rfc3339_utc(clock_.now()));
  EXPECT_EQ(stmt->text(12), "tech");
  ASSERT_TRUE(*stmt->step());
  EXPECT_EQ(stmt->text(4), "");
  EXPECT_TRUE(stmt->is_null(12));  // an empty category is stored as NULL

  // A second batch reuses the deck.
  EXPECT_TRUE(insert_news_batch(conn_, cards, "2026-12-15", clock_));
  // Two batches of the same two cards give four rows: insertion does not look for links or fronts
  // already stored, so a caller that wants no repeats has to drop them first.
  EXPECT_EQ(db::read_int(conn_, "SELECT COUNT(*) FROM cards WHERE type='news'"), 4);
}

TEST_F(NewsCards, InsertFailureKeepsEarlierCardsAndReturnsTheError) {
  // The trigger refuses by front, so 'later' would get past it. The count of 1 at the end
  // therefore shows that insertion stops at the first failure and keeps 'ok'.
  ASSERT_TRUE(
      conn_.exec("CREATE TRIGGER no_third BEFORE INSERT ON cards WHEN NEW.front = 'bad' "
                 "BEGIN SELECT RAISE(ABORT, 'refused by test'); END;"));
  auto n = insert_news_batch(conn_,
                             {{"ok", "b", "https://a/1", ""},
                              {"bad", "b", "https://a/2", ""},
                              {"later", "b", "https://a/3", ""}},
                             "2026-12-15", clock_);
  ASSERT_FALSE(n);
  EXPECT_THAT(n.error(), ::testing::HasSubstr("refused by test"));
  EXPECT_EQ(db::read_int(conn_, "SELECT COUNT(*) FROM cards WHERE type='news'"), 1);
}

TEST_F(NewsCards, StatusCountsTodaysBatch) {
  const std::string today = local_today(clock_);
  EXPECT_EQ(today, util::local_date(clock_.now()));
  // A day without cards is not done, though nothing remains: done needs at least one card in
  // today's batch.
  EXPECT_EQ(news_status(conn_, clock_), (NewsStatus{0, 0, false}));

  std::vector<NewsCard> three(3, NewsCard{"f", "b", "https://a/", "world"});
  ASSERT_TRUE(insert_news_batch(conn_, three, today, clock_));
  // These cards are ready too, but their batch date is another day, so neither number may change.
  ASSERT_TRUE(insert_news_batch(conn_, three, "2000-01-01", clock_));
  EXPECT_EQ(news_status(conn_, clock_), (NewsStatus{3, 3, false}));
  ASSERT_TRUE(conn_.exec("UPDATE cards SET state='consumed' WHERE type='news'"));
  auto done = news_status(conn_, clock_);
  EXPECT_EQ(done, (NewsStatus{3, 0, true}));
  ordered_json j = done;
  EXPECT_EQ(j.dump(), R"({"total_today":3,"remaining_today":0,"done":true})");

  // A failed query reads as a day without cards, not as an error.
  ASSERT_TRUE(conn_.exec("DROP TABLE cards"));
  EXPECT_EQ(news_status(conn_, clock_), (NewsStatus{0, 0, false}));
}

TEST_F(NewsCards, ExistingUrlsAreTheHundredNewestNewsLinks) {
  ASSERT_TRUE(insert_news_batch(conn_, {}, "x", clock_));  // the deck
  // Created times rise by one second per card, with i / 60 as the minute: card 104 gets 10:01:44.
  // The newest hundred are therefore 104 down to 5.
  for (int i = 0; i < 105; ++i)
    ASSERT_TRUE(
        conn_.execute("INSERT INTO cards (id, type, deck_id, front, back, source_url, created_at) "
                      "VALUES (?1, 'news', 'gen_news', 'f', 'b', ?2, ?3)",
                      "n" + std::to_string(i), "https://a/" + std::to_string(i),
                      fmt::format("2026-12-15T10:{:02}:{:02}+00:00", i / 60, i % 60)));
  // Newer than the other cards but without a link, so it must neither appear nor use up one of the
  // hundred places.
  ASSERT_TRUE(conn_.exec(
      "INSERT INTO cards (id, type, deck_id, front, back, source_url, created_at) VALUES "
      "('nolink', 'news', 'gen_news', 'f', 'b', NULL, '2027-01-01T00:00:00+00:00')"));
  auto urls = existing_news_urls(conn_);
  ASSERT_EQ(urls.size(), 100u);
  EXPECT_EQ(urls.front(), "https://a/104");
  EXPECT_EQ(urls.back(), "https://a/5");

  ASSERT_TRUE(conn_.exec("DROP TABLE cards"));
  EXPECT_TRUE(existing_news_urls(conn_).empty());
}

}  // namespace
}  // namespace zoplin::generator::news
