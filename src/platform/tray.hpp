// The tray icon's picture and its menu.
#pragma once

#include <cstddef>

namespace zoplin::platform {

enum class TrayIcon {
  idle,     // the plain mark: nothing going on
  waiting,  // a card is on screen for a waiting agent
  ready,    // an agent has finished
};

class Tray {
 public:
  virtual ~Tray() = default;
  // Sets the picture. Main thread only; before the icon exists nothing happens and nothing is
  // remembered.
  virtual void set_icon(TrayIcon icon) = 0;
  // Sets the switch of a card-kind row of the menu (0 concept, 1 news, 2 vocabulary). Main
  // thread only; without a menu or that row nothing happens.
  virtual void set_switch(std::size_t row, bool on) {
    (void)row;
    (void)on;
  }
  // Builds the whole menu anew from the current settings. Main thread only.
  virtual void rebuild_menu() {}
};

}  // namespace zoplin::platform
