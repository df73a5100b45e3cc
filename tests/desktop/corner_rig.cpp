// Placing the overlay in each corner of a display and reading back where the window went.
#include "desktop/corner_rig.hpp"

#include <gmock/gmock.h>
#include <gtk/gtk.h>

#include "desktop/main_loop.hpp"
#include "overlay/panel.hpp"
#include "platform/gtk/gtk_floating_panel.hpp"
#include "platform/gtk/gtk_monitors.hpp"

namespace zoplin::test {

using namespace std::chrono_literals;

// The page's window and the panel's frame both take this size, and the expected origins at the
// right and bottom edges are computed from it.
constexpr int kWidth = 320;
constexpr int kHeight = 200;

// The checks here are EXPECT because Google Test's ASSERT macros return from the function, which a
// constructor does not allow; after a failure the rest of the rig is still built.
CornerRig::CornerRig()
    : pages_(std::make_shared<platform::gtk::PageWindows>(
          std::vector<platform::gtk::PageSpec>{
              {"overlay", "corners", "corners.html", kWidth, kHeight, false, false, true}},
          platform::pages::directory_assets(ZOPLIN_FIXTURE_PAGES), main_, false)) {
  pages_->load_all();
  app().platform().monitors = std::make_unique<platform::gtk::GtkMonitors>();
  app().platform().overlay_panel = std::make_unique<platform::gtk::GtkFloatingPanel>(pages_);
  auto& panel = *app().platform().overlay_panel;
  EXPECT_TRUE(panel.convert());
  EXPECT_TRUE(panel.set_frame({0, 0, kWidth, kHeight}, kHeight));
}

// This body runs before the members are destroyed, so the panel is hidden while its page window
// still exists.
CornerRig::~CornerRig() { app().platform().overlay_panel->hide(); }

std::vector<overlay::DisplayEntry> CornerRig::displays() {
  return overlay::display_entries(app().platform().monitors->list());
}

void CornerRig::expect_each_corner(const overlay::DisplayEntry& on) {
  struct Corner {
    const char* position;
    bool right_edge, bottom_edge;
  };
  const Corner corners[] = {
      {"top_left", false, false},
      {"top_right", true, false},
      {"bottom_left", false, true},
      {"bottom_right", true, true},
  };
  GtkWidget* window = GTK_WIDGET(pages_->find("overlay")->window());
  auto& panel = *app().platform().overlay_panel;
  for (const auto& c : corners) {
    SCOPED_TRACE(on.name + " " + c.position);
    {
      auto conn = fx_.db().conn();
      // Both values are stored as JSON text, so top_left goes in with its quotes. A failed write
      // returns from the whole function and leaves the remaining corners untried.
      ASSERT_TRUE(conn->execute(
          "INSERT OR REPLACE INTO settings (key, value) VALUES ('overlay_position', ?1), "
          "('overlay_display', ?2)",
          json(c.position).dump(), json(on.id).dump()));
    }
    // Hiding first makes each corner a new showing, not a move of the window left by the corner
    // before.
    panel.hide();
    overlay::show_overlay(app());
    // On a visible frame at 0,0 of 1280x800, bottom_right wants x = 1280 - 20 - 320 = 940 and y =
    // 800 - 20 - 200 = 580.
    const int want_x = static_cast<int>(c.right_edge ? on.visible_x + on.visible_w - 20 - kWidth
                                                     : on.visible_x + 20);
    const int want_y = static_cast<int>(c.bottom_edge ? on.visible_y + on.visible_h - 20 - kHeight
                                                      : on.visible_y + 20);
    // These keep the last origin read, for the message and the edge checks below; -1,-1 there
    // means the window was never seen mapped.
    int x = -1, y = -1;
    const bool placed = run_until(
        [&] {
          // An X window is mapped and moved asynchronously, so its origin is polled until both
          // coordinates match or 5 seconds pass.
          if (!gtk_widget_get_mapped(window)) return false;
          gdk_window_get_origin(gtk_widget_get_window(window), &x, &y);
          return x == want_x && y == want_y;
        },
        5s);
    EXPECT_TRUE(placed) << "at " << x << "," << y << ", wanted " << want_x << "," << want_y;
    EXPECT_GE(x, on.frame_x) << "off the display";
    EXPECT_LE(x + kWidth, on.frame_x + on.frame_w) << "off the display";
    EXPECT_LE(y + kHeight, on.frame_y + on.frame_h) << "off the display";
  }
}

}  // namespace zoplin::test
