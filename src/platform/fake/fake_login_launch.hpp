// Launch at login as a flag in memory.
#pragma once

#include <atomic>

#include "platform/login_launch.hpp"

namespace zoplin::platform::fake {

class FakeLoginLaunch final : public LoginLaunch {
 public:
  Result<void> enable() override {
    if (failing_) return Err{"cannot write the autostart entry"};
    enabled_ = true;
    return ok();
  }
  Result<void> disable() override {
    if (failing_) return Err{"cannot remove the autostart entry"};
    enabled_ = false;
    return ok();
  }
  // Later calls fail (as a read-only configuration directory would make them).
  void set_failing(bool on) { failing_ = on; }
  bool is_enabled() const override { return enabled_; }

 private:
  std::atomic<bool> enabled_{false};
  std::atomic<bool> failing_{false};
};

}  // namespace zoplin::platform::fake
