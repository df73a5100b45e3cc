// Launch at login as a flag in memory.
#pragma once

#include <atomic>

#include "platform/login_launch.hpp"

namespace zoplin::platform::fake {

class FakeLoginLaunch final : public LoginLaunch {
 public:
  Result<void> enable() override {
    enabled_ = true;
    return ok();
  }
  Result<void> disable() override {
    enabled_ = false;
    return ok();
  }
  bool is_enabled() const override { return enabled_; }

 private:
  std::atomic<bool> enabled_{false};
};

}  // namespace zoplin::platform::fake
