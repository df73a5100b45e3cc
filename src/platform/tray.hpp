// The tray icon's picture.
#pragma once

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
};

}  // namespace zoplin::platform
