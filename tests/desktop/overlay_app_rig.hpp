// The bundle's overlay page in the real floating panel, answered by the real command table and
// placed by the real overlay code over the desktop's monitors, as the program runs it: the panel
// is shown by the overlay code, then fitted to the heights the page reports. For the tests that
// read the overlay back from the X server.
#pragma once

#include <optional>
#include <string>

#include "db/cards.hpp"
#include "desktop/pages_rig.hpp"
#include "platform/gtk/gtk_main_thread.hpp"

// Xlib's Window, without its macros.
using XWindowId = unsigned long;

namespace zoplin::test {

// A window's place and size on the X server: the origin in root coordinates.
struct XFrame {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// What the X server says of a window; nothing when it does not know it.
std::optional<XFrame> x_frame(XWindowId window);
// The window's WM_NORMAL_HINTS maximum height; nothing when none is set.
std::optional<int> x_max_height(XWindowId window);

class OverlayAppRig {
 public:
  explicit OverlayAppRig(platform::gtk::GtkMainThread& main);

  App& app() { return pages_.app(); }
  PagesRig& pages() { return pages_; }
  // The overlay's own X window (not the window manager's frame around it).
  XWindowId xid() const;
  // The corner for the next showing ("top_right", …).
  void set_corner(const std::string& corner);
  // What a trigger does: binds the overlay to a wait with the card and shows it.
  void show_card(const db::cards::ServedCard& card);
  // What a wait's end does: a strip for the session.
  void wait_ended(const std::string& session, const std::string& project);
  // What a dismissal does: the overlay cleared and hidden.
  void dismiss();
  // The height of what the page draws (its content container), rounded up; 0 when unknown.
  int drawn_height();
  // Runs the loop until the X window is `height` tall and placed at its corner; false when not
  // within `timeout`.
  bool wait_for_height(int height, std::chrono::milliseconds timeout);
  // Where the window should be for a height, 20 pixels in from the corner of the work area.
  XFrame expected_frame(int height) const;

 private:
  PagesRig pages_;
  std::string corner_ = "bottom_right";
};

// A test card.
db::cards::ServedCard test_card(const std::string& id, const std::string& front = "Front");

}  // namespace zoplin::test
