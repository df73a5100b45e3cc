// The boundary of the session manager's event handling: an exception is logged under the event's
// name and goes no further.
#pragma once

#include <exception>
#include <string_view>

#include "util/log.hpp"

namespace zoplin::sessions {

template <class F>
void guarded(std::string_view what, F&& handle) {
  try {
    handle();
  } catch (const std::exception& e) {
    util::log::infof("session", "{} failed: {}", what, e.what());
  } catch (...) {
    util::log::infof("session", "{} failed", what);
  }
}

}  // namespace zoplin::sessions
