// The real overlay panel over a fixture page in an App of the in-memory platform with the desktop's
// monitors, for the tests that check where the overlay lands on which monitor.
#pragma once

#include <memory>
#include <vector>

#include "overlay/displays.hpp"
#include "platform/gtk/gtk_main_thread.hpp"
#include "platform/gtk/page_windows.hpp"
#include "support/fake_app.hpp"

namespace zoplin::test {

class CornerRig {
 public:
  // Loads the page and makes its window the panel, 320x200. Fails the test when it cannot.
  CornerRig();
  ~CornerRig();

  App& app() { return fx_.app(); }
  // The display list of the desktop's monitors now.
  std::vector<overlay::DisplayEntry> displays();
  // For each corner: stores it and `on` as the overlay's settings, shows the overlay and expects
  // it 20 pixels in from that corner of the display's visible frame, wholly on the display.
  void expect_each_corner(const overlay::DisplayEntry& on);

 private:
  FakeApp fx_;
  platform::gtk::GtkMainThread main_;
  std::shared_ptr<platform::gtk::PageWindows> pages_;
};

}  // namespace zoplin::test
