// Starter decks: the embedded data, first and later starts, and the version upgrade.
#include "db/decks.hpp"

#include <algorithm>
#include <regex>

#include <gtest/gtest.h>

#include "db/open.hpp"
#include "support/card_rows.hpp"
#include "support/test_env.hpp"

namespace zoplin::db::decks {
namespace {

// Parses the two embedded deck documents and checks their content, then seeds them into temporary
// databases and reads the result back with SQL. The starter_version setting ties the seeding tests
// together: a start either finds it current and leaves existing cards as they are, or renews the
// starter decks and logs the line below. Tests tell the two outcomes apart by counting that line,
// so it has to equal the logged text exactly. A LogCapture is therefore set up before the open or
// seeding call whose output it is to count.
constexpr const char* kUpgradeLine = "[zoplin][seed] starter decks upgraded to v2 (english)";

// Counts whole lines equal to the given one; a line that merely contains the text does not count.
long count_line(const test::LogCapture& log, const std::string& line) {
  auto lines = log.lines();
  return std::count(lines.begin(), lines.end(), line);
}

// A read that yields no value becomes -1, which no COUNT(*) can return, so the comparison fails
// with a readable number.
std::int64_t count(Conn& conn, const char* sql) { return read_int(conn, sql).value_or(-1); }

TEST(StarterData, DecksHaveTheirNamesKindsAndSizes) {
  auto docs = starter_documents();
  ASSERT_EQ(docs.size(), 2u);
  // The order of the documents matters: concepts first, vocabulary second. The two tests after
  // this one pick their deck by the same index.
  auto concepts = parse_deck(docs[0]);
  auto vocab = parse_deck(docs[1]);
  ASSERT_TRUE(concepts) << concepts.error();
  ASSERT_TRUE(vocab) << vocab.error();
  EXPECT_EQ(concepts->slug, "starter_aiml_concepts");
  EXPECT_EQ(concepts->name, "AI/ML Concepts");
  EXPECT_EQ(concepts->usecase, "concept");
  EXPECT_EQ(concepts->cards.size(), 48u);
  EXPECT_EQ(vocab->slug, "starter_basic_vocab");
  EXPECT_EQ(vocab->name, "Basic Vocab (EN · Intermediate)");
  EXPECT_EQ(vocab->usecase, "vocab");
  EXPECT_EQ(vocab->cards.size(), 62u);
  for (const auto* deck : {&*concepts, &*vocab})
    for (const auto& card : deck->cards) EXPECT_FALSE(card.source_url) << card.front;
}

TEST(StarterData, ConceptBacksAreOneParagraphOfTheRightLength) {
  auto deck = parse_deck(starter_documents()[0]);
  ASSERT_TRUE(deck);
  for (const auto& card : deck->cards) {
    // size() counts bytes, so a character outside ASCII adds more than one to the length.
    EXPECT_GE(card.back.size(), 363u) << card.front;
    EXPECT_LE(card.back.size(), 525u) << card.front;
    EXPECT_EQ(card.back.find('\n'), std::string::npos) << card.front;
    EXPECT_EQ(card.back.back(), '.') << card.front;
  }
}

TEST(StarterData, VocabBacksFollowTheShapeOfTheirPosition) {
  auto deck = parse_deck(starter_documents()[1]);
  ASSERT_TRUE(deck);
  // The parentheses are escaped because they are part of the card text; the inner group lists the
  // parts of speech allowed.
  const std::string pos = R"(\((adjective|noun|verb|adjective/noun)\))";
  const std::string example = R"([A-Z][^\n]*[.!?])";
  // Definition (part of speech), empty line, example.
  const std::regex first(R"([a-z][^\n]* )" + pos + "\n\n" + example);
  // (part of speech), empty line, example.
  const std::regex bare(pos + "\n\n" + example);
  // (part of speech) definition., line break, example.
  const std::regex middle(pos + R"( [a-z][^\n]*\.)" + "\n" + example);
  // The position picks the shape: 0 to 19 and 42 to 61 use first, 20 uses bare, 21 to 41 use
  // middle. regex_match must cover the whole back, so extra text before or after the shape fails
  // too. Inserting a card in the middle of the deck shifts these bounds.
  for (std::size_t i = 0; i < deck->cards.size(); ++i) {
    const auto& card = deck->cards[i];
    const std::regex& shape = i == 20 ? bare : (i >= 21 && i <= 41) ? middle : first;
    EXPECT_TRUE(std::regex_match(card.back, shape)) << i << " " << card.front;
  }
  // One full text for each shape: cards 0, 20 and 21 stand for first, bare and middle.
  EXPECT_EQ(deck->cards[0].back,
            "able to recover quickly from difficulties (adjective)\n\n"
            "Our backend is resilient to sudden traffic spikes.");
  EXPECT_EQ(deck->cards[20].back,
            "(adjective/noun)\n\nMigrating off the legacy system will take months.");
  EXPECT_EQ(deck->cards[21].back,
            "(noun) the amount that something can produce or transmit.\n"
            "Batching messages increased throughput tenfold.");
}

TEST(StarterSeed, FirstStartUpgradesOnceAndLaterStartsChangeNothing) {
  test::TempDir dir;
  auto path = dir.path() / "data" / "zoplin.db";
  {
    // This inner block closes the connection and the database before the second open, so that open
    // reads what was stored in the file.
    test::LogCapture log;
    auto db = open_database(path);
    ASSERT_TRUE(db) << db.error();
    auto conn = (*db)->conn();
    EXPECT_EQ(count_line(log, kUpgradeLine), 1);
    EXPECT_EQ(read_text(*conn, "SELECT value FROM settings WHERE key = 'starter_version'"), "2");
    // The 110 cards are 48 concepts plus 62 vocabulary cards, all without a due date because
    // nobody has studied them yet.
    EXPECT_EQ(count(*conn,
                    "SELECT COUNT(*) FROM cards WHERE state = 'ready' AND "
                    "gen_source = 'starter' AND srs_due IS NULL"),
              110);
    EXPECT_EQ(count(*conn, "SELECT COUNT(*) FROM decks WHERE is_builtin = 1"), 2);
    // BETWEEN compares the ids as text. That follows the card order because the numbers are padded
    // to four digits: 0000 to 0047 makes 48.
    EXPECT_EQ(count(*conn,
                    "SELECT COUNT(*) FROM cards WHERE type = 'concept' AND "
                    "deck_id = 'starter_aiml_concepts' AND id BETWEEN "
                    "'starter_aiml_concepts-0000' AND 'starter_aiml_concepts-0047'"),
              48);
    EXPECT_EQ(count(*conn,
                    "SELECT COUNT(*) FROM cards WHERE type = 'vocab' AND "
                    "deck_id = 'starter_basic_vocab' AND id BETWEEN "
                    "'starter_basic_vocab-0000' AND 'starter_basic_vocab-0061'"),
              62);
    EXPECT_EQ(read_text(*conn, "SELECT front FROM cards WHERE id = 'starter_basic_vocab-0000'"),
              "resilient");
    // Two changes for the second start to meet: one card with progress, which must survive, and
    // one deleted card.
    ASSERT_TRUE(
        conn->execute("UPDATE cards SET state = 'consumed', srs_interval = 2 "
                      "WHERE id = 'starter_basic_vocab-0003'"));
    ASSERT_TRUE(conn->execute("DELETE FROM cards WHERE id = 'starter_aiml_concepts-0005'"));
  }
  test::LogCapture log;
  auto db = open_database(path);
  ASSERT_TRUE(db) << db.error();
  auto conn = (*db)->conn();
  // No upgrade line means the deleted card checked below is restored without renewing the decks.
  EXPECT_EQ(count_line(log, kUpgradeLine), 0);
  EXPECT_EQ(test::card_state(*conn, "starter_basic_vocab-0003"), "consumed");
  EXPECT_EQ(count(*conn, "SELECT srs_interval FROM cards WHERE id = 'starter_basic_vocab-0003'"),
            2);
  // A deleted starter card comes back as a new ready card.
  EXPECT_EQ(test::card_state(*conn, "starter_aiml_concepts-0005"), "ready");
  // Back at 110: one card was put back and none was inserted twice.
  EXPECT_EQ(count(*conn, "SELECT COUNT(*) FROM cards"), 110);
}

TEST(StarterSeed, StoredVersionDecidesWhetherTheDecksAreRenewed) {
  // Blanks around the number and a plus sign are accepted, and a higher version such as +3 counts
  // as current. A lower number, text that is not wholly a number, or one too large for 64 bits
  // leads to an upgrade.
  struct Case {
    std::optional<const char*> stored;  // nothing: no row
    bool upgrades;
  } cases[] = {
      {" 2 ", false},       {"2", false},
      {"+3", false},        {"\"2\"", true},
      {"1", true},          {"abc", true},
      {std::nullopt, true}, {"2x", true},
      {"-2", true},         {"99999999999999999999", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored.value_or("(missing)"));
    Conn conn = test::memory_db();
    // The first seeding creates the cards and the version row that the statements below change.
    ASSERT_TRUE(seed_starter_decks(conn));
    ASSERT_TRUE(
        conn.execute("UPDATE cards SET state = 'consumed' WHERE id = "
                     "'starter_basic_vocab-0001'"));
    if (c.stored)
      ASSERT_TRUE(
          conn.execute("UPDATE settings SET value = ?1 WHERE key = 'starter_version'", *c.stored));
    else
      ASSERT_TRUE(conn.execute("DELETE FROM settings WHERE key = 'starter_version'"));

    // Created after the first seeding, so that run's own upgrade line is not counted.
    test::LogCapture log;
    ASSERT_TRUE(seed_starter_decks(conn));
    EXPECT_EQ(count_line(log, kUpgradeLine), c.upgrades ? 1 : 0);
    // An upgrade drops the starter cards' progress; they come back ready.
    EXPECT_EQ(test::card_state(conn, "starter_basic_vocab-0001"),
              c.upgrades ? "ready" : "consumed");
    // The total is the same either way, so a renewal replaces the old cards instead of adding to
    // them.
    EXPECT_EQ(count(conn, "SELECT COUNT(*) FROM cards"), 110);
    if (c.upgrades) {
      EXPECT_EQ(read_text(conn, "SELECT value FROM settings WHERE key = 'starter_version'"), "2");
    }
  }
}

TEST(StarterSeed, UpgradeLeavesOtherDecksAlone) {
  Conn conn = test::memory_db();
  test::add_deck(conn, "gen_deck", "vocab");
  // This deck has the same kind, vocab, as a starter deck. A renewal that chose cards by kind
  // instead of by deck would reset or remove the consumed card.
  test::add_card(conn, {.id = "gen-vocab-1", .deck_id = "gen_deck", .state = "consumed"});
  ASSERT_TRUE(seed_starter_decks(conn));
  EXPECT_EQ(test::card_state(conn, "gen-vocab-1"), "consumed");
}

TEST(StarterSeed, InvalidDocumentsWriteNothing) {
  // The object is left open so that each document can add its own ending.
  const std::string head = R"({"slug":"s","name":"n","usecase":"vocab")";
  const std::string docs[] = {
      "not json",
      "[]",
      R"({"name":"n","usecase":"vocab","cards":[]})",
      head + "}",
      head + R"(,"cards":{}})",
      head + R"(,"cards":[{"front":"f"}]})",
      head + R"(,"cards":[{"front":1,"back":"b"}]})",
      head + R"(,"cards":[{"front":"f","back":"b","source_url":2}]})",
      head + R"(,"cards":["card"]})",
  };
  for (const std::string& doc : docs) {
    Conn conn = test::memory_db();
    EXPECT_FALSE(seed_one(conn, doc)) << doc;
    // Several documents have a valid head and fail at a card, so this also shows that no deck row
    // stays behind without its cards.
    EXPECT_EQ(count(conn, "SELECT COUNT(*) FROM decks"), 0) << doc;
  }
}

TEST(StarterSeed, DocumentsKeepSourceLinksAndIgnoreUnknownMembers) {
  Conn conn = test::memory_db();
  // The ids come from slug and position, s-0000 and s-0001, and the type of the cards comes from
  // the deck's usecase.
  ASSERT_TRUE(seed_one(conn, R"({"slug":"s","name":"n","usecase":"concept","extra":1,"cards":[
      {"front":"a","back":"b","source_url":"https://example.com/a","level":3},
      {"front":"c","back":"d","source_url":null}]})"));
  EXPECT_EQ(read_text(conn, "SELECT source_url FROM cards WHERE id = 's-0000'"),
            "https://example.com/a");
  EXPECT_EQ(count(conn,
                  "SELECT COUNT(*) FROM cards WHERE id = 's-0001' AND source_url IS NULL "
                  "AND type = 'concept'"),
            1);
}

TEST(StarterSeed, DatabaseErrorsAreReturned) {
  Conn conn = test::memory_db();
  // With decks still there, the failure has to come from the cards; the second database lacks both
  // tables.
  ASSERT_TRUE(conn.exec("DROP TABLE cards;"));
  EXPECT_FALSE(seed_starter_decks(conn));
  Conn no_decks = test::memory_db();
  ASSERT_TRUE(no_decks.exec("DROP TABLE cards; DROP TABLE decks;"));
  EXPECT_FALSE(seed_starter_decks(no_decks));
}

TEST(StarterSeed, CardIdsArePaddedToFourDigits) {
  EXPECT_EQ(card_id("d", 0), "d-0000");
  EXPECT_EQ(card_id("d", 47), "d-0047");
  // Four digits is a minimum width: a longer number is kept whole, not cut.
  EXPECT_EQ(card_id("d", 12345), "d-12345");
}

}  // namespace
}  // namespace zoplin::db::decks
