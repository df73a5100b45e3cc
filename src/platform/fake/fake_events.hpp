// Events to the pages, kept in order instead of delivered; with echo on, also written to the log.
#pragma once

#include <atomic>
#include <string>

#include "platform/events.hpp"
#include "platform/fake/recorded.hpp"
#include "util/json.hpp"
#include "util/log.hpp"

namespace zoplin::platform::fake {

struct EmittedEvent {
  std::string name;
  json payload;
};

class FakeEvents final : public Events {
 public:
  void emit(std::string_view event, const json& payload) override {
    if (echo_) util::log::infof("platform", "emit {} {}", event, util::jsonx::dump(payload));
    emitted_.add({std::string(event), payload});
  }
  std::vector<EmittedEvent> emitted() const { return emitted_.all(); }
  void set_echo(bool on) { echo_ = on; }

 private:
  Recorded<EmittedEvent> emitted_;
  std::atomic<bool> echo_{false};
};

}  // namespace zoplin::platform::fake
