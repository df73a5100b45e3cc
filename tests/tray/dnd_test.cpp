// Do-not-disturb from the tray: the stored end and mode of each choice, the card taken away, the
// marked row of each stored mode.
#include "tray/dnd.hpp"

#include <thread>

#include <gmock/gmock.h>

#include "db/db.hpp"
#include "overlay/events.hpp"
#include "overlay/state.hpp"
#include "settings/dnd.hpp"
#include "support/fake_app.hpp"
#include "support/test_env.hpp"
#include "tray/fixture.hpp"
#include "util/time.hpp"

namespace zoplin::tray {
namespace {

using ::testing::ElementsAre;

// The parse result is dereferenced unchecked, so the text must be a valid RFC 3339 time.
util::SysTime at(const char* text) { return *util::parse_rfc3339(text); }

TEST(TrayDnd, EachChoiceStoresItsEndAndMode) {
  // POSIX counts TZ offsets westward, so JST-9 means nine hours ahead of UTC, without summer time.
  // The C library takes the new zone up at tzset().
  test::ScopedEnv tz("TZ", "JST-9");
  ::tzset();
  // Choices in minutes store their end in UTC: 10:20:30.5+09:00 is 01:20:30.5 UTC, and 15 minutes
  // later is 01:35:30.500. "Tomorrow" stores local midnight with the local offset, and a start at
  // exactly 00:00 runs a whole day to the next midnight instead of ending at once.
  struct Case {
    const char* name;
    DndChoice choice;
    const char* now;
    std::optional<std::string> until;
    std::string mode;
  } cases[] = {
      {"15 minutes, UTC form", DndChoice::for_minutes(15), "2026-03-01T10:20:30.5+09:00",
       "2026-03-01T01:35:30.500+00:00", "15"},
      {"an hour", DndChoice::for_minutes(60), "2026-03-01T01:00:00+00:00",
       "2026-03-01T02:00:00+00:00", "60"},
      {"tomorrow just before midnight", DndChoice::until_tomorrow(), "2026-03-01T23:59:59.25+09:00",
       "2026-03-02T00:00:00+09:00", "tomorrow"},
      {"tomorrow at midnight", DndChoice::until_tomorrow(), "2026-03-01T00:00:00+09:00",
       "2026-03-02T00:00:00+09:00", "tomorrow"},
      {"off", DndChoice::off(), "2026-03-01T00:00:00+09:00", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = dnd_setting(c.choice, at(c.now));
    EXPECT_EQ(s.until, c.until);
    EXPECT_EQ(s.mode, c.mode);
  }
  ::unsetenv("TZ");
  ::tzset();
}

TEST(TrayDnd, UntilTomorrowEndsAtMidnightOnTheDayTheClocksChange) {
  test::ScopedEnv tz("TZ", "Europe/Berlin");
  ::tzset();
  // Summer time begins at 02:00 on 29 March 2026: that day has 23 hours.
  auto s = dnd_setting(DndChoice::until_tomorrow(), at("2026-03-29T00:30:00+01:00"));
  // The end is 22.5 hours after the start and carries the new offset. Adding a flat 24 hours would
  // give 01:30 on the 30th.
  EXPECT_EQ(s.until, "2026-03-30T00:00:00+02:00");
  // Back to winter time on 25 October: 25 hours.
  s = dnd_setting(DndChoice::until_tomorrow(), at("2026-10-25T00:30:00+02:00"));
  // Here the wait is 24.5 hours. A flat 24 hours would stop at 23:30 on the 25th, still short of
  // midnight.
  EXPECT_EQ(s.until, "2026-10-26T00:00:00+01:00");
  ::unsetenv("TZ");
  ::tzset();
}

class TrayDndApp : public test::TrayAppTest {
 protected:
  TrayDndApp() {
    platform::Monitor m;
    // Frame and visible area are the same, so nothing is taken off for bars or docks. The card
    // position expected in the last test depends on this size.
    m.frame = m.visible = {0, 0, 1920, 1080};
    fx_.monitors().set({m});
  }
  // Makes SQLite abort each UPDATE on the settings table from here on. A plain INSERT still
  // passes, so this bites only where the write updates an existing row.
  void refuse_writes() {
    auto conn = fx_.db().conn();
    ASSERT_TRUE(conn->execute(
        "CREATE TRIGGER refuse BEFORE UPDATE ON settings BEGIN SELECT RAISE(ABORT, 'refused'); "
        "END"));
  }
};

TEST_F(TrayDndApp, StartingTakesTheCardAwayAndEndingLeavesIt) {
  fx_.app().overlay_state().bind("w1", "s1", std::nullopt);
  ASSERT_TRUE(set_dnd(fx_.app(), DndChoice::for_minutes(60)));
  // The column holds JSON text, hence the quotes inside the string. The fixture's clock stands at
  // 10:00 UTC, and 60 minutes later is 11:00.
  EXPECT_EQ(stored("dnd_until"), "\"2026-03-01T11:00:00+00:00\"");
  EXPECT_EQ(stored("dnd_mode"), "\"60\"");
  EXPECT_FALSE(fx_.app().overlay_state().wait_id());
  EXPECT_THAT(fx_.panel().calls(), ElementsAre("hide"));
  EXPECT_THAT(fx_.tray().icons(), ElementsAre(platform::TrayIcon::idle));
  ASSERT_EQ(fx_.events().emitted().size(), 1u);
  EXPECT_EQ(fx_.events().emitted()[0].name, "overlay:hide");
  EXPECT_EQ(fx_.events().emitted()[0].payload, (json{{"mode", "dnd"}}));

  fx_.app().overlay_state().bind("w2", "s1", std::nullopt);
  ASSERT_TRUE(set_dnd(fx_.app(), DndChoice::off()));
  // Off stores JSON null as the end and an empty JSON string as the mode; both rows stay in the
  // table.
  EXPECT_EQ(stored("dnd_until"), "null");
  EXPECT_EQ(stored("dnd_mode"), "\"\"");
  EXPECT_EQ(fx_.app().overlay_state().wait_id(), "w2");
  // Still the one event from the start: switching off neither hides the card nor lets go of the
  // wait w2.
  EXPECT_EQ(fx_.events().emitted().size(), 1u);
}

TEST_F(TrayDndApp, AFailedWriteIsAnsweredAndTheCardStillGoes) {
  fx_.app().overlay_state().bind("w1", "s1", std::nullopt);
  refuse_writes();
  // The false result reports the refused write only. The wait is cleared and the hide event sent
  // all the same, so a caller can't read false as "nothing happened".
  EXPECT_FALSE(set_dnd(fx_.app(), DndChoice::for_minutes(15)));
  EXPECT_FALSE(fx_.app().overlay_state().wait_id());
  EXPECT_EQ(fx_.events().emitted().size(), 1u);
}

TEST_F(TrayDndApp, TheMarkedRowFollowsTheStoredMode) {
  // Tag 13 is the "off" row, marked while no period is stored.
  EXPECT_EQ(current_dnd_tag(fx_.app()), 13);
  // While a period runs, a mode that is empty or unknown marks row 11, the one for an hour, and
  // not the "off" row.
  struct Case {
    const char* mode;
    std::int64_t tag;
  } cases[] = {{"\"15\"", 10}, {"\"60\"", 11}, {"\"tomorrow\"", 12}, {"\"\"", 11}, {"\"7\"", 11}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    {
      // The inner block gives the connection back before current_dnd_tag does its own reading.
      auto conn = fx_.db().conn();
      // This call stores an end half an hour ahead of the clock, so the period counts as running.
      // The UPDATE below then puts the case's raw JSON text in place of the mode "x".
      settings::set_dnd(*conn, "2026-03-01T10:30:00+00:00", "x");
      ASSERT_TRUE(conn->execute("UPDATE settings SET value = ?1 WHERE key = 'dnd_mode'", c.mode));
    }
    EXPECT_EQ(current_dnd_tag(fx_.app()), c.tag);
  }
  // The clock now equals the stored end exactly, which already counts as over. The mode left from
  // the last case would otherwise still mark row 11.
  clock_.set(at("2026-03-01T10:30:00+00:00"));  // the period has run out
  EXPECT_EQ(current_dnd_tag(fx_.app()), 13);
}

TEST_F(TrayDndApp, AShowPostedBeforeDndBeganShowsNothing) {
  auto& state = fx_.app().overlay_state();
  // Emitting from another thread leaves the show queued for the main thread, and the join
  // guarantees that it is queued before the test goes on. What happens between this call and
  // drain() is therefore the race under test.
  auto show_from_the_io_pool = [&](const char* wait) {
    state.bind(wait, "s1", std::nullopt);
    std::thread([&] {
      ASSERT_TRUE(overlay::emit_overlay(fx_.app(), "overlay:show",
                                        overlay::overlay_show_payload({}, "s1", wait), true));
    }).join();
  };
  show_from_the_io_pool("w1");
  ASSERT_TRUE(set_dnd(fx_.app(), DndChoice::for_minutes(15)));  // the tray, on the main thread
  // The queued show runs only now, after the wait w1 was taken away, and must find that out for
  // itself.
  fx_.main_thread().drain();
  EXPECT_THAT(fx_.panel().calls(), ElementsAre("hide"));

  // Without do-not-disturb, a show for a wait the overlay no longer holds is dropped too.
  ASSERT_TRUE(set_dnd(fx_.app(), DndChoice::off()));
  show_from_the_io_pool("w2");
  state.clear();
  fx_.main_thread().drain();
  EXPECT_THAT(fx_.panel().calls(), ElementsAre("hide"));

  show_from_the_io_pool("w3");
  fx_.main_thread().drain();
  // The calls add up over the whole test, so "hide" is still the one from the first part. The
  // point 1580,860 lies 340 by 220 pixels from the bottom right corner of the 1920x1080 monitor.
  EXPECT_THAT(fx_.panel().calls(), ElementsAre("hide", "move 1580,860", "show"));
}

}  // namespace
}  // namespace zoplin::tray
