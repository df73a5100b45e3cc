// The real pages in WebKitGTK clicked the way a person clicks them, with the X pointer (XTest,
// through xdotool), so the engine sees a user's gesture: Copy diagnostics puts the report on the X
// clipboard, and the greyed previous button of the overlay's first card records nothing.
#include <future>

#include <gmock/gmock.h>
#include <gtk/gtk.h>

#include "commands/health.hpp"
#include "desktop/desktop_env.hpp"
#include "desktop/main_loop.hpp"
#include "desktop/overlay_page_rig.hpp"
#include "desktop/page_eval.hpp"
#include "desktop/pages_rig.hpp"
#include "support/x_session.hpp"
#include "util/process.hpp"
#include "util/time.hpp"

namespace zoplin::test {
namespace {

using namespace std::chrono_literals;
using ::testing::Optional;

class PointerClicks : public DesktopTest {
 protected:
  void SetUp() override {
    DesktopTest::SetUp();
    if (IsSkipped()) return;
    if (!on_path("xclip")) GTEST_SKIP() << "xclip missing (scripts/bootstrap installs it)";
  }
};

// Polls `view` until the script answers `want`.
bool answers(
    WebKitWebView* view, const std::string& script, const std::string& want,
    const std::function<void()>& each_turn = [] {}) {
  auto until = std::chrono::steady_clock::now() + 15s;
  while (std::chrono::steady_clock::now() < until) {
    if (evaluate(view, script, each_turn) == want) return true;
    run_until([] { return false; }, 50ms);
  }
  return false;
}

std::string by_id(const std::string& id) {
  return "document.querySelector('[data-testid=\"" + id + "\"]')";
}

// Moves the X pointer to the middle of the element and presses the first button there. The page
// scrolls the element into view first when it is not; its client coordinates are the window's
// pixels. The caller makes sure nothing moves meanwhile (a window still being fitted to its page).
bool pointer_click(
    WebKitWebView* view, const std::string& id, const std::function<void()>& each_turn = [] {}) {
  auto where = evaluate(
      view,
      "(() => { const e = " + by_id(id) +
          "; if (!e) return null; e.scrollIntoView({block: 'nearest'});"
          " const r = e.getBoundingClientRect();"
          " return Math.round(r.left + r.width / 2) + ' ' + Math.round(r.top + r.height / 2); })()",
      each_turn);
  if (!where) return false;
  int x = 0;
  int y = 0;
  if (std::sscanf(where->c_str(), "%d %d", &x, &y) != 2) return false;
  int origin_x = 0;
  int origin_y = 0;
  gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(view)), &origin_x, &origin_y);
  auto done = util::run_process({"xdotool", "mousemove", "--sync", std::to_string(origin_x + x),
                                 std::to_string(origin_y + y), "click", "1"});
  return done && done->success();
}

// The X clipboard's text as another client reads it; the main loop turns meanwhile, since this
// process owns the selection and answers the request.
std::optional<std::string> x_clipboard(const std::function<void()>& each_turn = [] {}) {
  auto reading = std::async(std::launch::async, [] {
    return util::run_process({"xclip", "-selection", "clipboard", "-o"});
  });
  run_until(
      [&] {
        each_turn();
        return reading.wait_for(0ms) == std::future_status::ready;
      },
      15s);
  if (reading.wait_for(0ms) != std::future_status::ready) return std::nullopt;
  auto out = reading.get();
  if (!out || !out->success()) return std::nullopt;
  return out->out;
}

TEST_F(PointerClicks, CopyDiagnosticsPutsTheReportOnTheXClipboard) {
  platform::gtk::GtkMainThread main;
  PagesRig rig(main, *util::parse_rfc3339("2026-03-04T12:00:00Z"),
               ZOPLIN_FIXTURE_PAGES "/page_probe.js");
  {
    // A refill that failed: the health lines, and with them the button, show.
    auto conn = rig.db().conn();
    ASSERT_TRUE(conn->execute(
        "INSERT INTO buffer_events (id, usecase, event, detail, created_at) VALUES "
        "('b1', 'vocab', 'refill_fail', 'tls: unknown issuer', '2026-03-04T11:00:00+00:00')"));
  }
  rig.load("panel");
  auto* view = rig.pages->find("panel")->view();
  auto drain = [&] { platform::fake::main_thread(rig.app().platform()).drain(); };
  ASSERT_TRUE(answers(view, "String(" + by_id("health-copy") + " !== null)", "true", drain))
      << rig.text("panel", "panel").value_or("");

  ASSERT_TRUE(pointer_click(view, "health-copy", drain));
  ASSERT_TRUE(answers(view, by_id("health-copy") + ".textContent", "Diagnostics copied ✓", drain))
      << rig.text("panel", "health-copy").value_or("");
  const std::string report = commands::get_diagnostics(rig.app());
  EXPECT_THAT(report, ::testing::HasSubstr("tls: unknown issuer"));
  EXPECT_THAT(x_clipboard(drain), Optional(report));
  EXPECT_THAT(rig.problems, ::testing::IsEmpty());
}

std::vector<std::string> card_actions(const OverlayPageRig& rig) {
  std::vector<std::string> actions;
  for (const auto& call : rig.commands("card_action"))
    actions.push_back(call.args.value("action", ""));
  return actions;
}

json card(const std::string& id) {
  return {{"back", "Back"},
          {"category", nullptr},
          {"deck_id", "gen_domain_security"},
          {"front", "Front"},
          {"id", id},
          {"source_url", nullptr},
          {"type", "concept"}};
}

TEST_F(PointerClicks, TheGreyedPreviousButtonOfTheFirstCardRecordsNothing) {
  platform::gtk::GtkMainThread main;
  OverlayPageRig rig(main, ZOPLIN_FIXTURE_PAGES "/page_probe.js");
  ASSERT_TRUE(run_until([&] { return !rig.commands("get_current_card").empty(); }, 30s));
  rig.emit("overlay:show", {{"card", card("c1")}, {"session_id", "s"}, {"wait_id", "w"}});
  ASSERT_TRUE(run_until([&] { return !rig.painted.empty() && rig.last_height > 0; }, 15s));
  auto* view = rig.pages->find("overlay")->view();
  const std::string flipped = by_id("card") + ".getAttribute('data-flipped')";
  // The panel fitted to the card as drawn: nothing moves under the pointer.
  const std::string fitted = "String(innerHeight === document.documentElement.scrollHeight)";

  // Unflipped, the click would flip; flipped, it would complete the card and serve the next.
  for (const std::string state : {"false", "true"}) {
    SCOPED_TRACE(state);
    ASSERT_TRUE(answers(view, flipped, state));
    ASSERT_TRUE(answers(view, fitted, "true"));
    ASSERT_TRUE(pointer_click(view, "card-prev"));
    run_until([] { return false; }, 500ms);
    EXPECT_THAT(evaluate(view, flipped), Optional(state));
    EXPECT_EQ(card_actions(rig),
              state == "true" ? std::vector<std::string>{"flip"} : std::vector<std::string>{});
    // The same pointer on the card itself does reach it.
    if (state == "false") {
      ASSERT_TRUE(pointer_click(view, "card"));
    }
  }
  EXPECT_THAT(rig.problems, ::testing::IsEmpty());
}

}  // namespace
}  // namespace zoplin::test
