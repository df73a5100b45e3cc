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
  // Puts the icon up with the idle picture, once at start-up. Main thread only. A desktop without
  // a tray to take it in is not an error: the icon waits for one (and the log says so).
  virtual void show() = 0;
  // Sets the picture. Main thread only; before show, the picture is the one show puts up.
  virtual void set_icon(TrayIcon icon) = 0;
};

}  // namespace zoplin::platform
