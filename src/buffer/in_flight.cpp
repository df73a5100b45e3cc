// The in-flight set.
#include "buffer/in_flight.hpp"

#include <exception>

#include "runtime/barrier.hpp"

namespace zoplin::buffer {

std::shared_ptr<RefillGuard> BufferManager::try_claim(const std::string& kind) {
  {
    std::lock_guard lock(mutex_);
    if (!kinds_.insert(kind).second) return nullptr;
  }
  try {
    return std::make_shared<RefillGuard>(shared_from_this(), kind);
  } catch (...) {
    release(kind);
    throw;
  }
}

bool BufferManager::in_flight(std::string_view kind) const {
  std::lock_guard lock(mutex_);
  return kinds_.find(kind) != kinds_.end();
}

std::vector<std::string> BufferManager::in_flight() const {
  std::lock_guard lock(mutex_);
  return {kinds_.begin(), kinds_.end()};
}

void BufferManager::release(const std::string& kind) noexcept {
  try {
    std::lock_guard lock(mutex_);
    kinds_.erase(kind);
  } catch (...) {
    // Only a broken mutex throws here; the kind would then stay marked, which holds back its
    // refills but breaks nothing else.
    runtime::log_task_failure("refill guard", std::current_exception());
  }
}

}  // namespace zoplin::buffer
