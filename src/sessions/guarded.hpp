// The boundary of the session manager's event handling: an exception is logged under the event's
// name and goes no further. `what` is read when the exception is logged, so a caller may name the
// work while it runs. False when the work threw.
#pragma once

#include <exception>
#include <string_view>

#include "util/log.hpp"

namespace zoplin::sessions {

template <class F>
bool guarded(const std::string_view& what, F&& handle) {
  try {
    handle();
    return true;
  } catch (const std::exception& e) {
    util::log::infof("session", "{} failed: {}", what, e.what());
  } catch (...) {
    util::log::infof("session", "{} failed", what);
  }
  return false;
}

}  // namespace zoplin::sessions
