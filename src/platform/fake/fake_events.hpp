// Events to the pages, kept in order instead of delivered.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/events.hpp"

namespace zoplin::platform::fake {

struct EmittedEvent {
  std::string name;
  json payload;
};

class FakeEvents final : public Events {
 public:
  void emit(std::string_view event, const json& payload) override {
    std::lock_guard guard(mutex_);
    emitted_.push_back({std::string(event), payload});
  }

  std::vector<EmittedEvent> emitted() const {
    std::lock_guard guard(mutex_);
    return emitted_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<EmittedEvent> emitted_;
};

}  // namespace zoplin::platform::fake
