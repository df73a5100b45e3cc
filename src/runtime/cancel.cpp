// The cancel signal and the thread's binding to it.
#include "runtime/cancel.hpp"

namespace zoplin::runtime {
namespace {

// A per-thread pointer, saved and restored by nested scopes, leads blocking code to the signal
// that can cut its sleep short.
thread_local const CancelSignal* bound_signal = nullptr;

}  // namespace

void CancelSignal::raise() {
  {
    // Without the lock, a raise landing between a sleeper's check and its wait would wake nobody.
    std::lock_guard guard(mutex_);
    flag_.store(true, std::memory_order_release);
  }
  raised_cv_.notify_all();
}

void CancelSignal::sleep_for(Duration d) const {
  std::unique_lock lock(mutex_);
  raised_cv_.wait_for(lock, d, [this] { return raised(); });
}

const CancelSignal* current_cancel() { return bound_signal; }

CancelScope::CancelScope(const CancelSignal* signal) : previous_(bound_signal) {
  bound_signal = signal;
}

CancelScope::~CancelScope() { bound_signal = previous_; }

}  // namespace zoplin::runtime
