// A tray icon that remembers every picture it was given.
#pragma once

#include <mutex>
#include <vector>

#include "platform/tray.hpp"

namespace zoplin::platform::fake {

class FakeTray final : public Tray {
 public:
  void set_icon(TrayIcon icon) override {
    std::lock_guard guard(mutex_);
    icons_.push_back(icon);
  }
  std::vector<TrayIcon> icons() const {
    std::lock_guard guard(mutex_);
    return icons_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<TrayIcon> icons_;
};

}  // namespace zoplin::platform::fake
