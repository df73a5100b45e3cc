// Windows of processes in memory: a test says which process owns which window; every lookup and
// activation is recorded as "window_of 42 hint=7" / "window_of 42 hint=-", "activate 7".
#pragma once

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/fake/recorded.hpp"
#include "platform/terminal_activator.hpp"

namespace zoplin::platform::fake {

class FakeTerminalActivator final : public TerminalActivator {
 public:
  std::optional<WindowId> window_of(std::uint32_t pid, std::optional<WindowId> hint) override {
    calls_.add("window_of " + std::to_string(pid) +
               " hint=" + (hint ? std::to_string(*hint) : std::string("-")));
    std::lock_guard guard(mutex_);
    if (hint && clients_.count(*hint) != 0) return hint;
    auto it = owners_.find(pid);
    if (it == owners_.end()) return std::nullopt;
    return it->second;
  }
  bool activate(WindowId window) override {
    calls_.add("activate " + std::to_string(window));
    std::lock_guard guard(mutex_);
    return manager_ && clients_.count(window) != 0;
  }

  // The process's window (also a client window a hint can name).
  void own(std::uint32_t pid, WindowId window) {
    std::lock_guard guard(mutex_);
    owners_[pid] = window;
    clients_.insert(window);
  }
  // A client window no process claims through its pid.
  void add_client(WindowId window) {
    std::lock_guard guard(mutex_);
    clients_.insert(window);
  }
  // Without a window manager every activation fails.
  void set_window_manager(bool on) {
    std::lock_guard guard(mutex_);
    manager_ = on;
  }
  std::vector<std::string> calls() const { return calls_.all(); }

 private:
  Recorded<std::string> calls_;
  std::mutex mutex_;
  std::map<std::uint32_t, WindowId> owners_;
  std::set<WindowId> clients_;
  bool manager_ = true;
};

}  // namespace zoplin::platform::fake
