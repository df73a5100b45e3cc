// SessionManager: the agents' open waits, one per session id, the last known facts of each session
// and the session whose trigger holds the overlay. Managed for the whole run; every read and write
// of its Inner goes through one mutex, taken after the database lock when both are held.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "focus/tmux.hpp"
#include "runtime/delayed_slot.hpp"
#include "runtime/timers.hpp"
#include "util/clock.hpp"

namespace zoplin::sessions {

using MonoTime = std::chrono::steady_clock::time_point;
// The monotonic clock that measures a wait's length; tests hand in virtual time.
using MonoClock = std::function<MonoTime()>;

// What the terminal focus and the blocked alert know about a session.
struct SessionMeta {
  std::optional<std::string> project;
  std::optional<focus::tmux::TmuxRef> tmux;
  std::optional<std::uint32_t> ppid;
  bool operator==(const SessionMeta&) const = default;
};

// One open wait.
struct WaitSession {
  std::string wait_id;
  std::optional<std::string> project;
  MonoTime started;
  // The delayed trigger, guarded by the manager's mutex like the rest of Inner; destroying it (with
  // the mutex held) cancels it.
  std::unique_ptr<runtime::DelayedSlot> trigger;
  bool triggered = false;
  bool dnd_suppressed = false;
};

struct Inner {
  std::optional<std::string> overlay_owner;
  std::unordered_map<std::string, WaitSession> open_waits;
  // Replaced, never removed, for the life of the process.
  std::unordered_map<std::string, SessionMeta> metas;
};

class SessionManager {
 public:
  // Triggers are timed by `timers`; rows are stamped and ids made from `clock`. Both outlive the
  // manager, and `timers` runs no callback of it after it is gone (the runtime stops first).
  explicit SessionManager(runtime::Timers& timers, const util::Clock& clock = util::system_clock(),
                          MonoClock mono = {});
  // Cancels every pending trigger.
  ~SessionManager();
  SessionManager(const SessionManager&) = delete;
  SessionManager& operator=(const SessionManager&) = delete;

  // Inner with the manager's mutex held for as long as this lives. Take the database lock first
  // when both are needed; never emit, post or spawn while holding it.
  class Locked {
   public:
    Inner* operator->() { return &inner_; }
    Inner& operator*() { return inner_; }

   private:
    friend class SessionManager;
    Locked(std::mutex& mutex, Inner& inner) : guard_(mutex), inner_(inner) {}
    std::unique_lock<std::mutex> guard_;
    Inner& inner_;
  };
  Locked lock();

  // A trigger slot for a new wait, owned by the manager's mutex. Call with the lock held.
  std::unique_ptr<runtime::DelayedSlot> make_trigger_slot();

  // A copy of the session's metadata; nothing for an unknown session.
  std::optional<SessionMeta> session_meta(const std::string& session_id);
  // True while at least one wait is open.
  bool has_active_waits();

  // Forgets the open waits opened `max_age` or longer ago, an agent turn that was interrupted and
  // will never send its stop: their triggers are cancelled and the overlay owner is released when
  // it is one of theirs. Nothing is emitted. Answers the session ids dropped.
  std::vector<std::string> drop_stale_waits(std::chrono::nanoseconds max_age);

  const util::Clock& clock() const { return clock_; }
  MonoTime mono_now() const { return mono_(); }

 private:
  std::mutex mutex_;
  Inner inner_;
  runtime::Timers& timers_;
  const util::Clock& clock_;
  MonoClock mono_;
};

}  // namespace zoplin::sessions
