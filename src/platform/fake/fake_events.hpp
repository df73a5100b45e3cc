// Events to the pages, kept in order instead of delivered.
#pragma once

#include <string>

#include "platform/events.hpp"
#include "platform/fake/recorded.hpp"

namespace zoplin::platform::fake {

struct EmittedEvent {
  std::string name;
  json payload;
};

class FakeEvents final : public Events {
 public:
  void emit(std::string_view event, const json& payload) override {
    emitted_.add({std::string(event), payload});
  }
  std::vector<EmittedEvent> emitted() const { return emitted_.all(); }

 private:
  Recorded<EmittedEvent> emitted_;
};

}  // namespace zoplin::platform::fake
