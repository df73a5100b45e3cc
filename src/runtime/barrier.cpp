// run_guarded: catch everything, log it, never throw from the logging itself.
#include "runtime/barrier.hpp"

#include <exception>

#include "util/log.hpp"

namespace zoplin::runtime {

void log_task_failure(std::string_view name, std::exception_ptr error) noexcept {
  try {
    try {
      std::rethrow_exception(std::move(error));
    } catch (const std::exception& e) {
      util::log::errorf("runtime", "task {} failed: {}", name, e.what());
    } catch (...) {
      util::log::errorf("runtime", "task {} failed: unknown exception", name);
    }
  } catch (...) {
    // Logging itself failed (out of memory): there is nobody left to tell.
  }
}

void run_guarded(std::string_view name, const std::function<void()>& fn) noexcept {
  try {
    fn();
  } catch (...) {
    log_task_failure(name, std::current_exception());
  }
}

}  // namespace zoplin::runtime
