// The overlay's card commands over the store, the overlay state and the fake panel and events.
#include "commands/cards.hpp"

#include <gmock/gmock.h>

#include "command_fixture.hpp"
#include "db/db.hpp"
#include "support/card_rows.hpp"
#include "util/time.hpp"

namespace zoplin::commands {
namespace {

using db::cards::ServedCard;

class CardCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    {
      auto conn = fx_.db().conn();
      zoplin::test::add_deck(*conn, "deck-v", "vocab");
      zoplin::test::add_card(*conn, {.id = "v1", .deck_id = "deck-v", .state = "consumed"});
    }
    fx_.sql(
        "INSERT INTO waits (id, session_id, source, started_at) VALUES "
        "('wait-1', 's-1', 'claude_code', '2026-03-01T09:59:00+00:00')");
    fx_.overlay().bind("wait-1", "s-1", on_screen());
  }

  static ServedCard on_screen() {
    return {"v1", "vocab", "deck-v", "front v1", "back v1", std::nullopt, std::nullopt};
  }
  void add_ready(const std::string& id) {
    auto conn = fx_.db().conn();
    zoplin::test::add_card(*conn, {.id = id, .deck_id = "deck-v"});
  }
  std::string action(const std::string& card, const std::string& what) {
    return fx_.call("card_action", {{"cardId", card}, {"action", what}});
  }
  std::int64_t events(const std::string& what) {
    return fx_.count("SELECT COUNT(*) FROM card_events WHERE action = '" + what + "'");
  }
  std::string outcome() { return fx_.text("SELECT outcome FROM waits").value_or("null"); }

  test::CommandFixture fx_;
};

// A stale or forged call names a card that is not on screen: nothing is recorded, rescheduled,
// suppressed or switched off, and the card on screen stays.
TEST_F(CardCommands, ActionsOnACardNotOnScreenChangeNothing) {
  auto conn_state = [&] {
    return fx_.text(
        "SELECT group_concat(id || ':' || state) FROM (SELECT id, state FROM cards ORDER BY id)");
  };
  add_ready("v2");
  auto before = conn_state();
  zoplin::test::LogCapture log;
  for (const char* what :
       {"flip", "report", "complete", "tap_skip", "save_later", "longpress_skip"}) {
    SCOPED_TRACE(what);
    EXPECT_EQ(action("v2", what), "ok null");
  }
  EXPECT_EQ(fx_.count("SELECT COUNT(*) FROM card_events"), 0);
  EXPECT_EQ(fx_.count("SELECT COUNT(*) FROM saved_links"), 0);
  EXPECT_EQ(conn_state(), before);
  EXPECT_EQ(fx_.text("SELECT value FROM settings WHERE key = 'lang_enabled'"), "true");
  EXPECT_EQ(fx_.overlay().current(), on_screen());
  EXPECT_TRUE(log.contains("[zoplin][cmd] card_action flip ignored: card v2 is not on screen"));

  // Without a card on screen every card is "not on screen".
  fx_.overlay().set_current(std::nullopt);
  EXPECT_EQ(action("v1", "flip"), "ok null");
  EXPECT_EQ(events("flipped"), 0);
}

TEST_F(CardCommands, ActionsOnTheCardOnScreenRecordAndServe) {
  EXPECT_EQ(action("v1", "flip"), "ok null");
  EXPECT_EQ(action("v1", "flip"), "ok null");
  EXPECT_EQ(action("v1", "prev"), "ok null");
  EXPECT_EQ(events("flipped"), 2);
  EXPECT_EQ(fx_.count("SELECT COUNT(*) FROM card_events"), 2);

  EXPECT_EQ(action("v1", "complete"), "ok null");
  EXPECT_EQ(events("completed"), 1);
  EXPECT_EQ(fx_.text("SELECT state FROM cards WHERE id = 'v1'"), "ready");
  EXPECT_EQ(fx_.text("SELECT wait_id FROM card_events WHERE action = 'completed'"), "wait-1");

  EXPECT_EQ(action("v1", "save_later"), "ok null");
  EXPECT_EQ(fx_.count("SELECT COUNT(*) FROM saved_links WHERE card_id = 'v1'"), 1);

  // The served card is answered as a record, its fields in their own order, and goes on screen.
  add_ready("v2");
  fx_.sql("UPDATE cards SET state = 'consumed' WHERE id = 'v1'");
  EXPECT_EQ(action("v1", "next"),
            R"(ok {"id":"v2","type":"vocab","deck_id":"deck-v","front":"front v2",)"
            R"("back":"back v2","source_url":null,"category":null})");
  EXPECT_EQ(fx_.overlay().current()->id, "v2");
  EXPECT_EQ(fx_.text("SELECT card_id FROM waits"), "v2");

  // The skipped card goes back to the pool; the one served next is the card on screen.
  EXPECT_THAT(action("v2", "tap_skip"), ::testing::StartsWith(R"(ok {"id":)"));
  EXPECT_EQ(events("tap_skip"), 1);
  EXPECT_EQ(fx_.text("SELECT card_id FROM card_events WHERE action = 'tap_skip'"), "v2");
}

// A next that finds no card answers none but keeps the card on screen: the overlay stays busy.
TEST_F(CardCommands, AFruitlessNextKeepsTheCardOnScreen) {
  EXPECT_EQ(action("v1", "next"), "ok null");
  EXPECT_EQ(fx_.overlay().current(), on_screen());
  EXPECT_EQ(fx_.overlay().wait_id(), "wait-1");
  EXPECT_EQ(outcome(), "no_card");
}

TEST_F(CardCommands, NextAfterDismissalServesNothing) {
  add_ready("v2");
  EXPECT_EQ(fx_.call("dismiss_overlay", {{"mode", "this_wait"}, {"cardId", "v1"}}), "ok null");
  EXPECT_EQ(action("v1", "next"), "ok null");
  EXPECT_EQ(fx_.text("SELECT state FROM cards WHERE id = 'v2'"), "ready");
  EXPECT_EQ(fx_.overlay().current(), std::nullopt);
}

// A failed event row reaches the page as an error, so a failed save never shows as saved.
TEST_F(CardCommands, AFailedEventRowIsAnsweredAsTheError) {
  fx_.sql("DROP TABLE saved_links");
  EXPECT_THAT(action("v1", "save_later"), ::testing::StartsWith("error "));
  fx_.sql("DROP TABLE card_events");
  EXPECT_THAT(action("v1", "flip"), ::testing::StartsWith("error "));
  EXPECT_THAT(action("v1", "complete"), ::testing::StartsWith("error "));
  // A failed tap-skip does not serve on.
  add_ready("v2");
  EXPECT_THAT(action("v1", "tap_skip"), ::testing::StartsWith("error "));
  EXPECT_EQ(fx_.text("SELECT state FROM cards WHERE id = 'v2'"), "ready");
}

TEST_F(CardCommands, UnknownActionsAreLoggedEscaped) {
  zoplin::test::LogCapture log;
  EXPECT_EQ(action("v1", "Flip"), "ok null");
  EXPECT_EQ(action("v1", "x\n[zoplin] forged"), "ok null");
  EXPECT_TRUE(log.contains("[zoplin][cmd] unknown card_action: Flip"));
  EXPECT_TRUE(log.contains("[zoplin][cmd] unknown card_action: x\\n[zoplin] forged"));
  EXPECT_EQ(fx_.count("SELECT COUNT(*) FROM card_events"), 0);
}

TEST_F(CardCommands, DismissWritesTheOutcomeHidesAndTellsThePages) {
  struct Case {
    json args;
    std::string outcome;
    std::optional<std::string> dnd_until;  // nothing: do-not-disturb not started
    std::string dnd_mode;
  };
  const auto now = test::fixture_start();
  const auto in = [&](std::chrono::minutes m) { return util::rfc3339_utc(now + m); };
  const Case cases[] = {
      {{{"mode", "dnd"}, {"cardId", "v1"}}, "dnd", in(std::chrono::minutes(15)), "\"15\""},
      {{{"mode", "dnd"}, {"cardId", "v1"}, {"minutes", 0}},
       "dnd",
       in(std::chrono::minutes(0)),
       "\"0\""},
      // Lengths the time type could not hold are cut to a year.
      {{{"mode", "dnd"}, {"cardId", "v1"}, {"minutes", UINT64_MAX}},
       "dnd",
       in(std::chrono::minutes(kMaxDndMinutes)),
       "\"525600\""},
      {{{"mode", "returned"}, {"cardId", "v1"}}, "returned", std::nullopt, "\"\""},
      {{{"mode", "DND"}, {"cardId", "v1"}}, "dismissed", std::nullopt, "\"\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    fx_.sql(
        "UPDATE waits SET outcome = NULL; UPDATE settings SET value = 'null' WHERE key = "
        "'dnd_until'; UPDATE settings SET value = '\"\"' WHERE key = 'dnd_mode'");
    fx_.overlay().bind("wait-1", "s-1", on_screen());
    auto emitted = fx_.fake().events().emitted().size();
    EXPECT_EQ(fx_.call("dismiss_overlay", c.args), "ok null");
    EXPECT_EQ(outcome(), c.outcome);
    auto until = fx_.text("SELECT value FROM settings WHERE key = 'dnd_until'");
    EXPECT_EQ(until, c.dnd_until ? "\"" + *c.dnd_until + "\"" : "null");
    EXPECT_EQ(fx_.text("SELECT value FROM settings WHERE key = 'dnd_mode'"), c.dnd_mode);
    EXPECT_EQ(fx_.overlay().wait_id(), std::nullopt);
    EXPECT_EQ(fx_.overlay().current(), std::nullopt);
    auto events = fx_.fake().events().emitted();
    ASSERT_EQ(events.size(), emitted + 1);
    EXPECT_EQ(events.back().name, "overlay:hide");
    EXPECT_EQ(events.back().payload, json({{"mode", c.args["mode"]}}));
  }
  // No wait bound: nothing is written, the overlay still closes.
  fx_.sql("UPDATE waits SET outcome = NULL");
  EXPECT_EQ(fx_.call("dismiss_overlay", {{"mode", "this_wait"}}), "ok null");
  EXPECT_EQ(outcome(), "null");
  EXPECT_EQ(fx_.fake().events().emitted().back().payload, json({{"mode", "this_wait"}}));
  // A wait bound without a card closes on a close that names none.
  fx_.overlay().bind("wait-1", "s-1", std::nullopt);
  EXPECT_EQ(fx_.call("dismiss_overlay", {{"mode", "this_wait"}, {"cardId", nullptr}}), "ok null");
  EXPECT_EQ(outcome(), "dismissed");
  EXPECT_EQ(fx_.overlay().wait_id(), std::nullopt);
}

// A close that does not name the card on screen raced a newly bound wait (the page's automatic
// close, or a close of an older card): the card on screen, its wait and the panel stay, and
// neither outcome nor do-not-disturb is written.
TEST_F(CardCommands, ACloseForAnotherCardThanTheOneOnScreenIsIgnored) {
  struct Case {
    json args;
    std::optional<ServedCard> on_screen;
    std::string line;
  };
  const Case cases[] = {
      {{{"mode", "this_wait"}, {"cardId", nullptr}},
       on_screen(),
       "the page closed none, card on screen v1"},
      {{{"mode", "this_wait"}}, on_screen(), "the page closed none, card on screen v1"},
      {{{"mode", "dnd"}, {"cardId", "v0"}}, on_screen(), "the page closed v0, card on screen v1"},
      {{{"mode", "this_wait"}, {"cardId", "v1"}},
       std::nullopt,
       "the page closed v1, card on screen none"},
      {{{"mode", "this_wait"}, {"cardId", "x\n[zoplin] forged"}},
       on_screen(),
       "the page closed x\\n[zoplin] forged, card on screen v1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    fx_.overlay().bind("wait-1", "s-1", c.on_screen);
    zoplin::test::LogCapture log;
    const auto emitted = fx_.fake().events().emitted().size();
    const auto panel = fx_.fake().panel().calls().size();
    EXPECT_EQ(fx_.call("dismiss_overlay", c.args), "ok null");
    EXPECT_EQ(fx_.overlay().current(), c.on_screen);
    EXPECT_EQ(fx_.overlay().wait_id(), "wait-1");
    EXPECT_EQ(outcome(), "null");
    EXPECT_EQ(fx_.text("SELECT value FROM settings WHERE key = 'dnd_until'"), "null");
    EXPECT_EQ(fx_.fake().events().emitted().size(), emitted);
    EXPECT_EQ(fx_.fake().panel().calls().size(), panel);
    EXPECT_TRUE(log.contains("[zoplin][cmd] dismiss_overlay mode=" +
                             c.args["mode"].get<std::string>() + " ignored: " + c.line))
        << c.line;
  }
}

TEST_F(CardCommands, GetCurrentCardAnswersTheCardOnScreen) {
  EXPECT_THAT(fx_.call("get_current_card"), ::testing::StartsWith(R"(ok {"id":"v1","type")"));
  fx_.overlay().clear();
  EXPECT_EQ(fx_.call("get_current_card"), "ok null");
}

}  // namespace
}  // namespace zoplin::commands
