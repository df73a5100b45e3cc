// The wall clock behind the Clock interface.
#include "util/clock.hpp"

namespace zoplin::util {

SysTime SystemClock::now() const {
  return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
}

const Clock& system_clock() {
  static const SystemClock clock;
  return clock;
}

}  // namespace zoplin::util
