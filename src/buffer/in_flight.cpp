// The in-flight set.
#include "buffer/in_flight.hpp"

#include <exception>

#include "runtime/barrier.hpp"

namespace zoplin::buffer {

std::shared_ptr<RefillGuard> BufferManager::try_claim(db::CardKind kind) {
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

bool BufferManager::in_flight(db::CardKind kind) const {
  std::lock_guard lock(mutex_);
  return kinds_.find(kind) != kinds_.end();
}

std::vector<db::CardKind> BufferManager::in_flight() const {
  std::lock_guard lock(mutex_);
  return {kinds_.begin(), kinds_.end()};
}

void BufferManager::release(db::CardKind kind) noexcept {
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
