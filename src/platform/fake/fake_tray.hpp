// A tray icon that remembers every picture it was given; with echo on, also writes it to the log.
#pragma once

#include <atomic>
#include <string>

#include <fmt/format.h>

#include "platform/fake/recorded.hpp"
#include "platform/tray.hpp"
#include "util/log.hpp"

namespace zoplin::platform::fake {

class FakeTray final : public Tray {
 public:
  void set_icon(TrayIcon icon) override {
    if (echo_) util::log::infof("platform", "tray icon {}", name(icon));
    icons_.add(icon);
  }
  void set_switch(std::size_t row, bool on) override {
    menu_.add(fmt::format("switch {} {}", row, on ? "on" : "off"));
  }
  void rebuild_menu() override { menu_.add("rebuild"); }

  std::vector<TrayIcon> icons() const { return icons_.all(); }
  // The menu calls in order: "switch {row} on|off", "rebuild".
  std::vector<std::string> menu_calls() const { return menu_.all(); }
  void set_echo(bool on) { echo_ = on; }

  static const char* name(TrayIcon icon) {
    switch (icon) {
      case TrayIcon::waiting:
        return "waiting";
      case TrayIcon::ready:
        return "ready";
      case TrayIcon::idle:
        break;
    }
    return "idle";
  }

 private:
  Recorded<TrayIcon> icons_;
  Recorded<std::string> menu_;
  std::atomic<bool> echo_{false};
};

}  // namespace zoplin::platform::fake
