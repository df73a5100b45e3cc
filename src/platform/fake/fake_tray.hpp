// A tray icon that remembers every picture it was given.
#pragma once

#include "platform/fake/recorded.hpp"
#include "platform/tray.hpp"

namespace zoplin::platform::fake {

class FakeTray final : public Tray {
 public:
  void set_icon(TrayIcon icon) override { icons_.add(icon); }
  std::vector<TrayIcon> icons() const { return icons_.all(); }

 private:
  Recorded<TrayIcon> icons_;
};

}  // namespace zoplin::platform::fake
