// The exception barrier of main-thread tasks.
#include "platform/main_thread.hpp"

#include <exception>

#include "util/log.hpp"

namespace zoplin::platform {

bool MainThread::post_main(Task task) {
  // The wrapper owns the task, so it can run after post_main has returned. Being noexcept, it
  // would end the process if the handlers below let an exception through.
  return post_impl([task = std::move(task)]() noexcept {
    try {
      task();
    } catch (const std::exception& e) {
      util::log::errorf("", "main-thread task failed: {}", e.what());
    } catch (...) {
      util::log::error("", "main-thread task failed: unknown exception");
    }
  });
}

}  // namespace zoplin::platform
