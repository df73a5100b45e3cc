// A tray icon that remembers whether it was put up and every picture it was given; with echo on,
// also writes them to the log.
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
  void show() override {
    if (echo_) util::log::info("platform", "tray icon shown");
    ++shown_;
  }
  // How often show was called.
  int shown() const { return shown_; }
  void set_icon(TrayIcon icon) override {
    if (echo_) util::log::infof("platform", "tray icon {}", name(icon));
    icons_.add(icon);
  }

  std::vector<TrayIcon> icons() const { return icons_.all(); }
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
  std::atomic<int> shown_{0};
  Recorded<TrayIcon> icons_;
  std::atomic<bool> echo_{false};
};

}  // namespace zoplin::platform::fake
