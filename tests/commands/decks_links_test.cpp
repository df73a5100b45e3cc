// The deck switches over `disabled_decks`, and the saved links with and without their card.
#include <gmock/gmock.h>

#include "command_fixture.hpp"
#include "commands/decks.hpp"
#include "commands/saved_links.hpp"
#include "db/db.hpp"
#include "support/card_rows.hpp"

namespace zoplin::commands {
namespace {

// Checks deck switching and saved links through the command table, comparing whole JSON answers so
// that field order and row order count too. Each test starts from the same five decks in a fresh
// fixture. Switch tests write the stored list raw, call the command and read the setting back. The
// links test adds cards and link rows by SQL, and calls the getter directly for its size limit.
class DeckCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    auto conn = fx_.db().conn();
    // Inserted out of order, so a sorted answer cannot come from insertion order. The pair
    // stub_demo and stub shows which ids the listing leaves out: the first is hidden, the plain
    // "stub" is listed.
    for (auto [id, usecase] : {std::pair{"vocab_b", "vocab"},
                               {"concept_a", "concept"},
                               {"vocab_a", "vocab"},
                               {"stub_demo", "vocab"},
                               {"stub", "vocab"}})
      zoplin::test::add_deck(*conn, id, usecase);
  }
  std::string disabled() {
    // The marker tells a missing row from a stored empty list.
    return fx_.text("SELECT value FROM settings WHERE key = 'disabled_decks'").value_or("<none>");
  }
  void store(const std::string& raw) {
    auto conn = fx_.db().conn();
    zoplin::test::store_disabled_decks(*conn, raw);
  }
  std::string enable(const std::string& id, bool on) {
    return fx_.call("set_deck_enabled", {{"deckId", id}, {"enabled", on}});
  }

  test::CommandFixture fx_;
};

TEST_F(DeckCommands, ListsDecksByUsecaseAndNameWithoutStubs) {
  store(R"(["vocab_a"])");
  EXPECT_EQ(fx_.call("get_decks"),
            R"(ok [{"id":"concept_a","name":"concept_a","usecase":"concept","enabled":true},)"
            R"({"id":"stub","name":"stub","usecase":"vocab","enabled":true},)"
            R"({"id":"vocab_a","name":"vocab_a","usecase":"vocab","enabled":false},)"
            R"({"id":"vocab_b","name":"vocab_b","usecase":"vocab","enabled":true}])");
  // A list that does not parse disables nothing, so no deck may come back with enabled false.
  store("not json");
  EXPECT_THAT(fx_.call("get_decks"), ::testing::Not(::testing::HasSubstr("false")));
}

TEST_F(DeckCommands, SwitchingEditsTheListOnce) {
  EXPECT_EQ(enable("vocab_a", false), "ok null");
  EXPECT_EQ(enable("vocab_a", false), "ok null");
  // The id is not checked against the decks table: an unknown one is stored like any other, after
  // the entries already there.
  EXPECT_EQ(enable("no_such_deck", false), "ok null");
  EXPECT_EQ(disabled(), R"(["vocab_a","no_such_deck"])");
  // Enabling removes both copies of vocab_a and keeps the others in their order.
  store(R"(["x","vocab_a","y","vocab_a"])");
  EXPECT_EQ(enable("vocab_a", true), "ok null");
  EXPECT_EQ(disabled(), R"(["x","y"])");
  // Switching a deck over an unreadable list starts from an empty one, so the result holds just
  // vocab_b.
  store("[1, 2");
  EXPECT_EQ(enable("vocab_b", false), "ok null");
  EXPECT_EQ(disabled(), R"(["vocab_b"])");
  // The write needs an existing settings row; without one the command answers an error and does
  // not create it.
  fx_.sql("DELETE FROM settings WHERE key = 'disabled_decks'");
  EXPECT_EQ(enable("vocab_b", false), "error setting has no row: disabled_decks");
}

TEST_F(DeckCommands, SavedLinksNewestFirstWithTheirCardWhileItExists) {
  {
    auto conn = fx_.db().conn();
    zoplin::test::add_card(*conn, {.id = "v1", .deck_id = "vocab_a"});
    zoplin::test::add_card(*conn, {.id = "n1", .type = "news", .deck_id = "vocab_a"});
  }
  // Times are out of insertion order: l2 at 09:00 must come first, then l1 at 08:00 and l3 at
  // 07:00. The card of l3 does not exist, so its link is still listed, with null card fields.
  fx_.sql(
      "INSERT INTO saved_links (id, card_id, url, saved_at) VALUES "
      "('l1', 'v1', 'https://a', '2026-03-01T08:00:00+00:00'),"
      "('l2', 'n1', 'https://b', '2026-03-01T09:00:00+00:00'),"
      "('l3', 'gone', 'https://c', '2026-03-01T07:00:00+00:00')");
  EXPECT_EQ(fx_.call("get_saved_links"),
            R"(ok [{"id":"l2","title":"front n1","card_type":"news","back":null,)"
            R"("url":"https://b","saved_at":"2026-03-01T09:00:00+00:00"},)"
            R"({"id":"l1","title":"front v1","card_type":"vocab","back":"back v1",)"
            R"("url":"https://a","saved_at":"2026-03-01T08:00:00+00:00"},)"
            R"({"id":"l3","title":null,"card_type":null,"back":null,)"
            R"("url":"https://c","saved_at":"2026-03-01T07:00:00+00:00"}])");
  EXPECT_EQ(fx_.call("delete_saved_link", {{"id", "l1"}}), "ok null");
  // Deleting an unknown id succeeds and removes nothing, so two of the three links remain.
  EXPECT_EQ(fx_.call("delete_saved_link", {{"id", "nothing"}}), "ok null");
  EXPECT_EQ(fx_.count("SELECT COUNT(*) FROM saved_links"), 2);

  // The three-digit padding makes text order match number order, so m99 ('099') sorts before m100
  // ('100'). All 250 rows are later than the two links left.
  fx_.sql(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 250) "
      "INSERT INTO saved_links (id, card_id, url, saved_at) SELECT 'm' || i, 'x', 'u', "
      "printf('2027-01-01T00:00:%03d', i) FROM n");
  auto links = get_saved_links(fx_.app());
  ASSERT_EQ(links.size(), static_cast<std::size_t>(kMaxSavedLinks));
  EXPECT_EQ(links.front().id, "m250");
  // Newest first from m250, a limit of 200 ends at m51, since 250 - 200 + 1 = 51.
  EXPECT_EQ(links.back().id, "m51");
}

}  // namespace
}  // namespace zoplin::commands
