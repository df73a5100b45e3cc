// The pairs already logged, for the life of the process.
#include "generator/unknown_values.hpp"

#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "util/log.hpp"

namespace zoplin::generator {

void left_out_once(std::string_view key, std::string_view value) {
  static std::mutex mutex;  // a leaf lock
  static std::set<std::pair<std::string, std::string>> logged;
  {
    std::lock_guard lock(mutex);
    if (!logged.emplace(std::string(key), std::string(value)).second) return;
  }
  util::log::infof("generator", "setting {}: unknown value {} left out", key, value);
}

}  // namespace zoplin::generator
