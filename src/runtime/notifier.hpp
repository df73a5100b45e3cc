// Notifier: wakes the waiters registered at the moment of the notification, like the daemon's
// shutdown signal. No permit is stored: a notification with nobody waiting is lost, and a waiter
// registered afterwards waits for the next one.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace zoplin::runtime {

class Notifier {
 public:
  using WaitId = std::uint64_t;

  // Registers `on_wake` to run once at the next notify_waiters, on the notifying thread, behind
  // the barrier under `name`. A waiter that needs its own executor posts from there.
  WaitId wait(std::string name, std::function<void()> on_wake);

  // Withdraws a waiter not yet woken; true when it was still waiting.
  bool cancel(WaitId id);

  // Wakes every waiter registered before this call, each once; returns how many. Waiters
  // registered by a woken waiter wait for the next notification.
  std::size_t notify_waiters();

 private:
  struct Waiter {
    std::string name;
    std::function<void()> on_wake;
  };
  std::mutex mutex_;
  WaitId next_id_ = 0;
  std::map<WaitId, Waiter> waiters_;
};

}  // namespace zoplin::runtime
