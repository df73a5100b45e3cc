// Events to the pages: a name and a JSON payload delivered to every page that listens.
#pragma once

#include <string_view>

#include "util/json.hpp"

namespace zoplin::platform {

class Events {
 public:
  virtual ~Events() = default;
  // Sends the event to every page; an event no page receives is lost. Any thread.
  virtual void emit(std::string_view event, const json& payload) = 0;
};

}  // namespace zoplin::platform
