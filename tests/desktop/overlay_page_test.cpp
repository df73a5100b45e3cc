// The real overlay page in WebKitGTK under the content security policy: it loads with no console
// error or policy violation, draws a card it is sent, reports its height, and the panel takes it.
#include <gmock/gmock.h>
#include <gtk/gtk.h>

#include "desktop/desktop_env.hpp"
#include "desktop/main_loop.hpp"
#include "desktop/overlay_page_rig.hpp"

namespace zoplin::test {
namespace {

using namespace std::chrono_literals;

class OverlayPage : public DesktopTest {};

json card(const std::string& id) {
  return {{"back", "Back"},
          {"category", nullptr},
          {"deck_id", "gen_domain_security"},
          {"front", "Front " + id},
          {"id", id},
          {"source_url", nullptr},
          {"type", "concept"}};
}

TEST_F(OverlayPage, LoadsCleanlyDrawsAShownCardAndThePanelTakesItsHeight) {
  platform::gtk::GtkMainThread main;
  OverlayPageRig rig(main, ZOPLIN_FIXTURE_PAGES "/page_probe.js");
  // Its start: the settings and the current card asked for.
  ASSERT_TRUE(run_until([&] { return !rig.commands("get_current_card").empty(); }, 30s));
  EXPECT_FALSE(rig.commands("get_settings").empty());
  EXPECT_TRUE(rig.commands("resize_overlay").empty()) << "an empty overlay reports no height";

  rig.emit("overlay:show", {{"card", card("c1")}, {"session_id", "s"}, {"wait_id", "w"}});
  ASSERT_TRUE(run_until([&] { return !rig.painted.empty() && rig.last_height > 0; }, 15s));
  EXPECT_EQ(rig.painted.front().first, "c1");
  EXPECT_GT(rig.last_height, 100) << "a card is taller than its stripe";
  ASSERT_TRUE(run_until(
      [&] {
        auto size = rig.panel->size();
        return size && size->height == rig.last_height;
      },
      5s))
      << "panel height " << (rig.panel->size() ? rig.panel->size()->height : -1) << ", page "
      << rig.last_height;

  // The page's own close goes out with the card it showed.
  rig.emit("overlay:hide", {{"mode", "this_wait"}});
  rig.emit("overlay:show", {{"card", card("c2")}, {"session_id", "s"}, {"wait_id", "w"}});
  ASSERT_TRUE(run_until([&] { return rig.painted.size() == 2; }, 10s));
  EXPECT_EQ(rig.painted.back().first, "c2");
  EXPECT_THAT(rig.problems, ::testing::IsEmpty());
  WebKitSettings* settings = webkit_web_view_get_settings(rig.pages->find("overlay")->view());
  EXPECT_FALSE(webkit_settings_get_javascript_can_access_clipboard(settings));
}

}  // namespace
}  // namespace zoplin::test
