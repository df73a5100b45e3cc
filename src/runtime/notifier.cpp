// notify_waiters takes the current waiters out under the lock and wakes them outside it.
#include "runtime/notifier.hpp"

#include "runtime/barrier.hpp"

namespace zoplin::runtime {

Notifier::WaitId Notifier::wait(std::string name, std::function<void()> on_wake) {
  std::lock_guard guard(mutex_);
  const WaitId id = next_id_++;
  waiters_.emplace(id, Waiter{std::move(name), std::move(on_wake)});
  return id;
}

bool Notifier::cancel(WaitId id) {
  std::lock_guard guard(mutex_);
  return waiters_.erase(id) > 0;
}

std::size_t Notifier::notify_waiters() {
  std::map<WaitId, Waiter> woken;
  {
    std::lock_guard guard(mutex_);
    woken.swap(waiters_);
  }
  for (auto& [id, waiter] : woken) run_guarded(waiter.name, waiter.on_wake);
  return woken.size();
}

}  // namespace zoplin::runtime
