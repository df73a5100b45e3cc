// Windows of processes in memory: a test says which process owns which window; every lookup and
// activation is recorded as "window_of 42 hint=7" / "window_of 42 hint=-", "activate 7"; the
// check that followed it as "is_active 7".
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/fake/recorded.hpp"
#include "platform/terminal_activator.hpp"

namespace zoplin::platform::fake {

class FakeTerminalActivator final : public TerminalActivator {
 public:
  // Each process of the chain is looked up as "window_of …", in order, as one read of the list.
  Result<std::optional<FoundWindow>> first_window(const std::vector<Candidate>& chain,
                                                  Deadline /*deadline*/) override {
    for (const Candidate& c : chain) {
      calls_.add("window_of " + std::to_string(c.pid) +
                 " hint=" + (c.hint ? std::to_string(*c.hint) : std::string("-")));
      std::lock_guard guard(mutex_);
      if (c.hint && clients_.count(*c.hint) != 0)
        return std::optional<FoundWindow>(FoundWindow{c.pid, *c.hint});
      auto it = owners_.find(c.pid);
      if (it != owners_.end()) return std::optional<FoundWindow>(FoundWindow{c.pid, it->second});
    }
    return std::optional<FoundWindow>();
  }
  bool activate(WindowId window, Deadline /*deadline*/) override {
    calls_.add("activate " + std::to_string(window));
    std::lock_guard guard(mutex_);
    if (!manager_ || clients_.count(window) == 0) return false;
    if (follows_) active_ = window;
    return true;
  }
  bool is_active(WindowId window, Deadline /*deadline*/) override {
    calls_.add("is_active " + std::to_string(window));
    std::lock_guard guard(mutex_);
    return active_ == window;
  }
  // As the X11 one, its calls run on the main thread unless told it stands for a compositor.
  bool on_display() const override {
    std::lock_guard guard(mutex_);
    return on_display_;
  }
  std::string method() const override { return "fake"; }
  std::optional<std::string> unreachable() const override {
    std::lock_guard guard(mutex_);
    return unreachable_;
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
  // A window manager that takes every request and raises nothing (marks the window urgent).
  void set_follows_requests(bool on) {
    std::lock_guard guard(mutex_);
    follows_ = on;
  }
  // The windows this session cannot reach, as a compositor without a raise for them says.
  void set_unreachable(std::optional<std::string> why) {
    std::lock_guard guard(mutex_);
    unreachable_ = std::move(why);
  }
  void set_on_display(bool on) {
    std::lock_guard guard(mutex_);
    on_display_ = on;
  }
  std::vector<std::string> calls() const { return calls_.all(); }

 private:
  Recorded<std::string> calls_;
  mutable std::mutex mutex_;
  std::map<std::uint32_t, WindowId> owners_;
  std::set<WindowId> clients_;
  bool on_display_ = true;
  bool manager_ = true;
  bool follows_ = true;
  std::optional<WindowId> active_;
  std::optional<std::string> unreachable_;
};

}  // namespace zoplin::platform::fake
