// The real panel and onboarding pages in WebKitGTK over the real command table: the panel opened
// on its statistics shows the figures of a seeded store, and a fresh store's onboarding ends with
// onboarding_done written. Both load without console errors or policy violations.
#include <gmock/gmock.h>
#include <gtk/gtk.h>

#include "db/db.hpp"
#include "desktop/desktop_env.hpp"
#include "desktop/main_loop.hpp"
#include "desktop/pages_rig.hpp"
#include "util/time.hpp"

namespace zoplin::test {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Optional;

class PanelPages : public DesktopTest {};

// A Wednesday, midday UTC.
util::SysTime now() { return *util::parse_rfc3339("2026-03-04T12:00:00Z"); }

// Polls the page until the element's text holds `part` (the page draws after its commands answer).
bool shows(PagesRig& rig, const std::string& label, const std::string& id,
           const std::string& part) {
  // A steady clock keeps the limit right even if the system time is changed. An element that is
  // not there yet counts as not showing and is tried again.
  auto until = std::chrono::steady_clock::now() + 15s;
  while (std::chrono::steady_clock::now() < until) {
    auto text = rig.text(label, id);
    if (text && text->find(part) != std::string::npos) return true;
    // Turns the main loop instead of sleeping, so that the page's commands can be answered between
    // two looks.
    run_until([] { return false; }, 50ms);
  }
  return false;
}

void seed(db::Db& db) {
  auto conn = db.conn();
  // Sorted, the waits are 20000, 125400 and 400000 ms: the median, 125.4 s, reads "2m 5s", and the
  // sum, 545400 ms or 9.09 minutes, reads "9 min". The first entry names std::pair so the type of
  // the others follows from it.
  for (auto [id, ms] : {std::pair{"w1", 125400}, {"w2", 20000}, {"w3", 400000}})
    ASSERT_TRUE(conn->execute(
        "INSERT INTO waits (id, session_id, source, started_at, duration_ms, card_shown) "
        "VALUES (?1, 's', 'claude_code', '2026-03-04T11:00:00+00:00', ?2, 1)",
        std::string(id), std::int64_t{ms}));
  ASSERT_TRUE(conn->execute(
      "INSERT INTO decks (id, name, usecase, created_at) "
      "VALUES ('gen_domain_security', 'Security', 'domain', '2026-01-01T00:00:00+00:00')"));
  ASSERT_TRUE(conn->execute(
      "INSERT INTO cards (id, type, deck_id, front, back, created_at) VALUES "
      "('c1', 'concept', 'gen_domain_security', 'f', 'b', '2026-01-01T00:00:00+00:00')"));
  // Both completions are of the same card, yet the goal ring is expected at 2/10: it counts
  // completions, not distinct cards.
  for (const char* id : {"e1", "e2"})
    ASSERT_TRUE(
        conn->execute("INSERT INTO card_events (id, card_id, action, created_at) "
                      "VALUES (?1, 'c1', 'completed', '2026-03-04T11:30:00+00:00')",
                      std::string(id)));
}

TEST_F(PanelPages, PanelOpenedOnStatsShowsTheSeededFigures) {
  platform::gtk::GtkMainThread main;
  // The clock stands one hour after the seeded waits and half an hour after the completions, so
  // all of them fall on its today.
  PagesRig rig(main, now(), ZOPLIN_FIXTURE_PAGES "/page_probe.js");
  // Seeded before the page loads. A failed assertion in seed() returns only from seed(), so this
  // wrapper is what ends the test.
  ASSERT_NO_FATAL_FAILURE(seed(rig.db()));
  rig.load("panel");
  // The tab's label shows that the page has drawn before the event asks it to change view.
  ASSERT_TRUE(shows(rig, "panel", "tab-settings", "Settings"));
  rig.emit("panel:view", {{"view", "stats"}});
  ASSERT_TRUE(shows(rig, "panel", "tile-cards-today", "3"))
      << rig.text("panel", "panel").value_or("");
  EXPECT_TRUE(shows(rig, "panel", "wait-dist-sub", "3 waits · median 2m 5s"));
  EXPECT_TRUE(shows(rig, "panel", "tile-reclaimed-today", "9 min"));
  EXPECT_TRUE(shows(rig, "panel", "goal-ring", "2/10"));
  EXPECT_TRUE(shows(rig, "panel", "by-theme", "Security"));
  // Compares the arguments as exact JSON text; other get_stats calls may stand beside this one.
  EXPECT_THAT(rig.sent("get_stats"), ::testing::Contains(R"({"range":"week"})"));

  // Back on Settings: the stored values drawn, and a change written to the store.
  ASSERT_TRUE(rig.click("panel", "tab-settings"));
  ASSERT_TRUE(shows(rig, "panel", "theme-dark", "Dark"));
  ASSERT_TRUE(rig.click("panel", "theme-light"));
  // The click only starts the change, so the store is polled until the new value arrives.
  ASSERT_TRUE(run_until(
      [&] {
        auto conn = rig.db().conn();
        // The column holds JSON, so the stored string keeps its quotes: "light" with them, not the
        // bare word.
        return db::read_text(*conn, "SELECT value FROM settings WHERE key = 'theme'") ==
               std::optional<std::string>(R"("light")");
      },
      10s));
  EXPECT_THAT(rig.eval("panel", "String(document.documentElement.classList.contains('light'))"),
              Optional(std::string("true")));
  // Checked last, so that problems from any earlier step count too.
  EXPECT_THAT(rig.problems, ::testing::IsEmpty());
}

TEST_F(PanelPages, OnboardingOnAFreshStoreEndsWithOnboardingDone) {
  platform::gtk::GtkMainThread main;
  PagesRig rig(main, now(), ZOPLIN_FIXTURE_PAGES "/page_probe.js");
  rig.load("onboarding");
  ASSERT_TRUE(shows(rig, "onboarding", "agents-heading", "No agent found yet"));
  // The same button leads through two steps, so it is pressed twice, each time once it is enabled.
  for (const char* step : {"continue", "continue"}) {
    ASSERT_TRUE(run_until(
        [&] {
          // Without such a button the optional chaining gives undefined, which negates to true:
          // this waits out a disabled button, not a missing one.
          return rig.eval("onboarding",
                          "String(!document.querySelector('[data-testid=continue]')"
                          "?.disabled)") == std::optional<std::string>("true");
        },
        10s));
    ASSERT_TRUE(rig.click("onboarding", step));
  }
  ASSERT_TRUE(shows(rig, "onboarding", "step-ready", "Context window"));
  ASSERT_TRUE(rig.click("onboarding", "start"));
  // Waiting for the command first and the stored value second tells a page that never asked from a
  // write that never landed.
  ASSERT_TRUE(run_until([&] { return !rig.sent("finish_onboarding").empty(); }, 10s));
  ASSERT_TRUE(run_until(
      [&] {
        auto conn = rig.db().conn();
        // A JSON boolean, so the text is bare, unlike the quoted theme.
        return db::read_text(*conn, "SELECT value FROM settings WHERE key = 'onboarding_done'") ==
               std::optional<std::string>("true");
      },
      10s));
  EXPECT_THAT(rig.missing, ::testing::IsEmpty());
  EXPECT_THAT(rig.problems, ::testing::IsEmpty());
}

}  // namespace
}  // namespace zoplin::test
