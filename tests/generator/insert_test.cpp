// Storing generated batches: deck ids and names, de-duplication by trimmed ASCII-folded front
// within a type, partial batches after a failure, the refill_ok record and the avoid list.
#include "generator/insert.hpp"

#include <algorithm>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "buffer/events.hpp"
#include "buffer/refill.hpp"
#include "support/query_plans.hpp"
#include "support/test_env.hpp"
#include "util/time.hpp"

namespace zoplin::test {
namespace {

using generator::GenCard;
using generator::GenParams;

// Each test gets a new fixture with its own store and a clock that no test moves. Tests write
// through insert_batch or apply_refill, then read the tables back with SQL, so stored rows are
// checked as well as return values.
class InsertBatch : public ::testing::Test {
 protected:
  // Reads a whole result as text, so one comparison also checks the number and order of rows. A
  // null column becomes the word NULL, which a stored text of that spelling would match too.
  std::vector<std::vector<std::string>> rows(std::string_view sql) {
    std::vector<std::vector<std::string>> out;
    auto stmt = conn_.query(sql);
    EXPECT_TRUE(stmt) << sql;
    while (*stmt->step()) {
      std::vector<std::string> row;
      for (int i = 0; i < stmt->column_count(); ++i)
        row.push_back(stmt->as_text(i).value_or("NULL"));
      out.push_back(std::move(row));
    }
    return out;
  }
  // Stores a card directly, without the generator. Its deck 'old' and ids such as s1 stay out of
  // queries that pick generated rows with 'gen%' or 'gen-%'. A failed ASSERT leaves only this
  // helper, not the calling test.
  void add_card(const char* id, const char* type, const char* front, const char* state,
                const char* created_at = "2026-01-01T00:00:00+00:00") {
    ASSERT_TRUE(
        conn_.execute("INSERT OR IGNORE INTO decks (id, name, usecase, created_at) VALUES "
                      "('old', 'Old', 'vocab', '2020-01-01T00:00:00+00:00')"));
    ASSERT_TRUE(
        conn_.execute("INSERT INTO cards (id, type, deck_id, front, back, state, "
                      "created_at) VALUES (?1, ?2, 'old', ?3, 'b', ?4, ?5)",
                      id, type, front, state, created_at));
  }

  db::Conn conn_ = memory_db();
  // Stored times are compared as exact text, which works only while the clock stands still.
  util::ManualClock clock_{*util::parse_rfc3339("2026-12-16T07:00:00+00:00")};
  GenParams spanish_ =
      GenParams::from_settings({{"learning_language", "spanish"}, {"learning_level", "advanced"}});
};

// One card carries a domain and the other has none, yet a single deck is expected: for vocabulary
// only language and level choose it.
TEST_F(InsertBatch, VocabularyCardsGoToTheLanguageAndLevelDeck) {
  auto inserted = generator::insert_batch(
      conn_, db::CardKind::vocab, spanish_,
      {{"hola", "hello", "security"}, {"adiós", "bye", std::nullopt}}, clock_);
  ASSERT_TRUE(inserted) << inserted.error();
  EXPECT_EQ(*inserted, 2);
  EXPECT_EQ(
      rows("SELECT id, name, usecase, is_builtin, created_at FROM decks WHERE id LIKE 'gen%'"),
      (std::vector<std::vector<std::string>>{{"gen_vocab_spanish_advanced",
                                              "Vocab \u2014 Spanish \u00b7 Advanced", "vocab", "0",
                                              "2026-12-16T07:00:00+00:00"}}));
  auto cards = rows(
      "SELECT id, type, deck_id, front, back, source_url, srs_due, state, "
      "gen_source, created_at, srs_interval, shared_ready FROM cards ORDER BY rowid");
  ASSERT_EQ(cards.size(), 2u);
  // The hex parts of the id are not predicted, so the id is matched by shape and the remaining
  // columns are compared exactly.
  EXPECT_THAT(cards[0][0], ::testing::MatchesRegex("gen-vocab-[0-9a-f]+-[0-9a-f]+"));
  EXPECT_EQ(std::vector<std::string>(cards[0].begin() + 1, cards[0].end()),
            (std::vector<std::string>{"vocab", "gen_vocab_spanish_advanced", "hola", "hello",
                                      "NULL", "NULL", "ready", "openrouter",
                                      "2026-12-16T07:00:00+00:00", "0", "0"}));
}

// Four cards make three decks, since both security cards share one. A card without a domain goes
// to gen_domain_knowledge. The domain 'quantum' gets an id of its own, but its deck is named
// Software Engineering.
TEST_F(InsertBatch, KnowledgeDecksFollowTheCardsDomain) {
  auto inserted = generator::insert_batch(conn_, db::CardKind::domain, spanish_,
                                          {{"XSS", "b", "security"},
                                           {"Monad", "b", std::nullopt},
                                           {"Qubit", "b", "quantum"},
                                           {"CSRF", "b", "security"}},
                                          clock_);
  ASSERT_TRUE(inserted);
  EXPECT_EQ(*inserted, 4);
  EXPECT_EQ(rows("SELECT id, name, usecase FROM decks WHERE id LIKE 'gen%' ORDER BY id"),
            (std::vector<std::vector<std::string>>{
                {"gen_domain_knowledge", "Domain Knowledge", "concept"},
                {"gen_domain_quantum", "Software Engineering", "concept"},
                {"gen_domain_security", "Security", "concept"}}));
}

TEST_F(InsertBatch, ExistingDeckIsNeverRewritten) {
  ASSERT_TRUE(
      conn_.execute("INSERT INTO decks (id, name, usecase, created_at) VALUES "
                    "('gen_domain_security', 'Mine', 'x', 'then')"));
  ASSERT_TRUE(generator::insert_batch(conn_, db::CardKind::domain, spanish_,
                                      {{"XSS", "b", "security"}}, clock_));
  EXPECT_EQ(rows("SELECT name, usecase, created_at FROM decks WHERE id = 'gen_domain_security'"),
            (std::vector<std::vector<std::string>>{{"Mine", "x", "then"}}));
}

TEST_F(InsertBatch, DuplicatesAcrossStatesAndWithinTheBatchAreSkipped) {
  add_card("s1", "vocab", "Perro", "suppressed");
  add_card("s2", "vocab", "gato", "consumed");
  add_card("s3", "concept", "casa", "ready");
  std::vector<GenCard> batch = {
      {"  perro ", "dog", {}},  // a suppressed card's front, other case and blanks
      {"GATO", "cat", {}},      // a consumed card's front
      {"casa", "house", {}},    // only another type has it
      {"Árbol", "tree", {}},
      {"árbol", "tree", {}},  // non-ASCII case is not folded: a different front
      {" Libro", "book", {}},
      {"libro  ", "book", {}},  // the batch's own earlier card
      {"\tlibro", "book", {}},  // a tab is not trimmed
  };
  // Ids drawn just before and after the batch bracket it, so their distance tells how many were
  // taken in between. No other draw may come between these calls.
  auto before = buffer::new_event_id(clock_);
  auto inserted = generator::insert_batch(conn_, db::CardKind::vocab, spanish_, batch, clock_);
  auto after = buffer::new_event_id(clock_);
  ASSERT_TRUE(inserted);
  // The first, second and seventh cards are dropped, which leaves five of eight. Trimming and
  // folding serve the comparison only: ' Libro' is stored with its leading blank.
  EXPECT_EQ(*inserted, 5);
  EXPECT_EQ(rows("SELECT front FROM cards WHERE id LIKE 'gen-%' ORDER BY rowid"),
            (std::vector<std::vector<std::string>>{
                {"casa"}, {"Árbol"}, {"árbol"}, {" Libro"}, {"\tlibro"}}));
  // One id was drawn for every card of the batch, skipped ones included.
  auto counter = [](const std::string& id) {
    // Reads the part after the first dash as a hex number; stoull stops at the first character
    // that is not a hex digit.
    return std::stoull(id.substr(id.find('-') + 1), nullptr, 16);
  };
  // Eight cards draw eight ids, and 'after' is itself one more draw, so the difference is 9.
  EXPECT_EQ(counter(after) - counter(before), batch.size() + 1);

  // The five fronts just stored now count as duplicates too, 'casa' included, because a vocabulary
  // card has it by this time.
  auto again = generator::insert_batch(conn_, db::CardKind::vocab, spanish_, batch, clock_);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, 0);
}

// Earlier cards are not undone when a later one fails, so a caller must not take an error to mean
// that nothing was written: four cards and their deck remain.
TEST_F(InsertBatch, FailureOnTheFifthCardKeepsTheFourBefore) {
  // The trigger counts rows before each insert: w1 to w4 pass at counts 0 to 3, and w5 is aborted
  // at 4. ABORT takes back only the statement that failed.
  ASSERT_TRUE(
      conn_.exec("CREATE TRIGGER fifth BEFORE INSERT ON cards "
                 "WHEN (SELECT COUNT(*) FROM cards) = 4 "
                 "BEGIN SELECT RAISE(ABORT, 'disk on fire'); END;"));
  std::vector<GenCard> batch;
  for (int i = 1; i <= 6; ++i) batch.push_back({"w" + std::to_string(i), "b", {}});
  auto inserted = buffer::apply_refill(conn_, db::CardKind::vocab, spanish_, batch, clock_);
  ASSERT_FALSE(inserted);
  EXPECT_THAT(inserted.error(), ::testing::HasSubstr("disk on fire"));
  EXPECT_EQ(rows("SELECT front FROM cards ORDER BY rowid"),
            (std::vector<std::vector<std::string>>{{"w1"}, {"w2"}, {"w3"}, {"w4"}}));
  EXPECT_EQ(rows("SELECT COUNT(*) FROM decks WHERE id = 'gen_vocab_spanish_advanced'")[0][0], "1");
  // The refill run records the failure; apply_refill itself logs nothing.
  EXPECT_EQ(rows("SELECT COUNT(*) FROM buffer_events")[0][0], "0");
}

TEST_F(InsertBatch, PrepareFailureWritesNothing) {
  ASSERT_TRUE(conn_.exec("DROP TABLE decks;"));
  auto inserted =
      generator::insert_batch(conn_, db::CardKind::vocab, spanish_, {{"a", "b", {}}}, clock_);
  ASSERT_FALSE(inserted);
  // The error has to name the missing table, so that some other early failure does not pass for
  // this one.
  EXPECT_THAT(inserted.error(), ::testing::HasSubstr("decks"));
  EXPECT_EQ(rows("SELECT COUNT(*) FROM cards")[0][0], "0");
}

TEST_F(InsertBatch, ApplyRefillRecordsTheStockAfterwards) {
  add_card("s1", "vocab", "dup", "ready");  // a starter card: not stock
  auto inserted =
      buffer::apply_refill(conn_, db::CardKind::vocab, spanish_,
                           {{"dup", "b", {}}, {"new1", "b", {}}, {"new2", "b", {}}}, clock_);
  ASSERT_TRUE(inserted);
  EXPECT_EQ(*inserted, 2);
  // Three ready vocabulary cards exist by now, but 'after' is 2, because the one from add_card is
  // left out. The single row also shows that one refill writes one event.
  EXPECT_EQ(rows("SELECT usecase, event, detail FROM buffer_events"),
            (std::vector<std::vector<std::string>>{
                {"vocab", "refill_ok", R"({"after":2,"gen_source":"openrouter","inserted":2})"}}));
}

// A batch that leaves the servable stock where it was is a failure, so the back-off holds the kind
// instead of a request at every kick: every front already stored, or every card in a deck the
// user switched off.
TEST_F(InsertBatch, ABatchThatAddsNothingServableIsRecordedAsAFailure) {
  // The limit on failure lines is kept outside this test's database, so a failure logged by an
  // earlier test could otherwise swallow the line expected below.
  buffer::reset_fail_lines();
  test::LogCapture log;
  ASSERT_TRUE(
      buffer::apply_refill(conn_, db::CardKind::vocab, spanish_, {{"new1", "b", {}}}, clock_));
  // Both fronts fold to 'new1', which is already stored. The call still returns a value, 0, and no
  // error; the failure shows in the event, the log line and recently_failed.
  auto none = buffer::apply_refill(conn_, db::CardKind::vocab, spanish_,
                                   {{"new1", "b", {}}, {" NEW1 ", "b", {}}}, clock_);
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, 0);
  EXPECT_EQ(rows("SELECT event, detail FROM buffer_events ORDER BY rowid").back(),
            (std::vector<std::string>{
                "refill_fail",
                R"({"error":"no new cards: every card of the batch was already stored"})"}));
  EXPECT_TRUE(buffer::recently_failed(conn_, db::CardKind::vocab, clock_));
  EXPECT_TRUE(log.contains(
      "[zoplin][buffer] refill vocab failed: no new cards: every card of the batch was already "
      "stored"));

  ASSERT_TRUE(
      conn_.execute("INSERT OR REPLACE INTO settings (key, value) VALUES ('disabled_decks', ?1)",
                    R"(["gen_vocab_spanish_advanced"])"));
  // Both cards are stored and counted in the result, yet the event is refill_fail, since serving
  // skips their deck. The returned count alone does not tell whether the stock grew.
  auto hidden = buffer::apply_refill(conn_, db::CardKind::vocab, spanish_,
                                     {{"new2", "b", {}}, {"new3", "b", {}}}, clock_);
  ASSERT_TRUE(hidden);
  EXPECT_EQ(*hidden, 2);
  EXPECT_EQ(rows("SELECT event, detail FROM buffer_events ORDER BY rowid").back(),
            (std::vector<std::string>{
                "refill_fail",
                R"({"error":"no usable cards: the 2 new cards went to a switched-off deck"})"}));
  // One line a minute per kind: the second failure is only counted.
  const auto lines = log.lines();
  // The clock did not move between the two failures, so they fall within the same minute and only
  // the first is written.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) {
                            return l.find("refill vocab failed") != std::string::npos;
                          }),
            1);

  // The same batch into a deck that serving uses is a success again.
  GenParams german =
      GenParams::from_settings({{"learning_language", "german"}, {"learning_level", "advanced"}});
  // German cards have a deck of their own, which is not switched off. 'after' is 1 although the
  // store also holds three Spanish cards, so cards in a disabled deck do not count.
  ASSERT_TRUE(buffer::apply_refill(conn_, db::CardKind::vocab, german, {{"neu", "b", {}}}, clock_));
  EXPECT_EQ(rows("SELECT event, detail FROM buffer_events ORDER BY rowid").back(),
            (std::vector<std::string>{"refill_ok",
                                      R"({"after":1,"gen_source":"openrouter","inserted":1})"}));
}

// The duplicate test of each card searches the index of trimmed, lower-cased fronts instead of
// reading every card of the type.
TEST_F(InsertBatch, TheDuplicateTestSearchesTheFrontIndex) {
  for (int i = 0; i < 50; ++i)
    add_card(("v" + std::to_string(i)).c_str(), "vocab", ("f" + std::to_string(i)).c_str(),
             "ready");
  // 'F3' meets the stored f3 and 'new' meets nothing, so the plans cover a skipped card and an
  // inserted one.
  auto plans = plans_of(conn_, [&] {
    ASSERT_TRUE(generator::insert_batch(conn_, db::CardKind::vocab, spanish_,
                                        {{"F3", "b", {}}, {"new", "b", {}}}, clock_));
  });
  // Keeps the scan check below from passing for nothing: with no plans collected, no step could
  // contain a scan.
  bool searched = false;
  for (const auto& plan : plans)
    for (const auto& step : plan.steps) {
      if (step.find("idx_cards_front") != std::string::npos) searched = true;
      EXPECT_EQ(step.find("SCAN cards"), std::string::npos) << plan.sql << ": " << step;
    }
  EXPECT_TRUE(searched);
}

TEST_F(InsertBatch, ExistingFrontsNewestFirstAtMostSixtyOfTheType) {
  EXPECT_TRUE(generator::existing_fronts(conn_, db::CardKind::vocab).empty());
  // Consumed and ready cards alternate to show that both are listed. Minutes run up to 64, which
  // no clock shows, but as two-digit text they still sort with f64 as the newest.
  for (int i = 0; i < 65; ++i)
    add_card(("v" + std::to_string(i)).c_str(), "vocab", ("f" + std::to_string(i)).c_str(),
             i % 2 ? "consumed" : "ready", fmt::format("2026-01-01T00:{:02}:00+00:00", i).c_str());
  add_card("c1", "concept", "other", "ready", "2027-01-01T00:00:00+00:00");
  auto fronts = generator::existing_fronts(conn_, db::CardKind::vocab);
  ASSERT_EQ(fronts.size(), 60u);
  EXPECT_EQ(fronts.front(), "f64");
  // Sixty places from f64 downwards end at 64 - 59 = 5, so f4 to f0 are cut off.
  EXPECT_EQ(fronts.back(), "f5");
  EXPECT_EQ(generator::existing_fronts(conn_, db::CardKind::domain),
            std::vector<std::string>{"other"});
  // With the cards table renamed the query fails, and the result is an empty list, which a caller
  // cannot tell from a store without cards.
  ASSERT_TRUE(conn_.exec("DROP TABLE waits; ALTER TABLE cards RENAME TO gone;"));
  EXPECT_TRUE(generator::existing_fronts(conn_, db::CardKind::vocab).empty());
}

}  // namespace
}  // namespace zoplin::test
