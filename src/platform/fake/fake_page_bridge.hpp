// The bridge without pages: keeps the handler so a test can play a page and call it.
#pragma once

#include <mutex>

#include "platform/page_bridge.hpp"

namespace zoplin::platform::fake {

class FakePageBridge final : public PageBridge {
 public:
  void set_command_handler(PageCommandHandler handler) override {
    std::lock_guard guard(mutex_);
    handler_ = std::move(handler);
  }
  // Sends a call as a page would; false when no handler is set.
  bool call(PageCall call, Reply reply) {
    PageCommandHandler handler;
    {
      std::lock_guard guard(mutex_);
      handler = handler_;
    }
    if (!handler) return false;
    handler(std::move(call), std::move(reply));
    return true;
  }

 private:
  std::mutex mutex_;
  PageCommandHandler handler_;
};

}  // namespace zoplin::platform::fake
