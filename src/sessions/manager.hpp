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
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "focus/ancestry.hpp"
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
  std::optional<focus::ancestry::Lineage> ppid;
  bool operator==(const SessionMeta&) const = default;
};

// A session's metadata and when an event of it last arrived (for the idle bound).
struct SeenMeta {
  SessionMeta meta;
  MonoTime seen;
};

// Past this a session's metadata is forgotten, and so is an open wait whose stop never came.
inline constexpr std::chrono::hours kSessionIdleLimit{24};
// At most this many sessions' metadata is kept; the least recently seen goes first.
inline constexpr std::size_t kMaxSessionMetas = 4096;

// At most this many waits are open at once (a session whose stop never comes keeps its wait for
// a day); past it the oldest other wait is dropped, as by forget_idle_sessions.
inline constexpr std::size_t kMaxOpenWaits = 4096;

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
  // Open past the stale age: its trigger is cancelled and it holds no overlay, but a late stop
  // still records its end and length.
  bool released = false;
};

struct Inner {
  using OpenWaits = std::unordered_map<std::string, WaitSession>;
  std::optional<std::string> overlay_owner;
  // Added by add_open_wait and removed by erase_open_wait only, which keep waits_by_start along.
  OpenWaits open_waits;
  // The same waits by their start, so the oldest is found without walking every wait (at the cap a
  // new wait comes with each start of a new session).
  std::set<std::pair<MonoTime, std::string>> waits_by_start;
  // Replaced at each event of the session; bounded by kMaxSessionMetas and kSessionIdleLimit.
  std::unordered_map<std::string, SeenMeta> metas;
  // The same sessions by the time they were last seen, so the least recently seen and the idle
  // ones are found without walking every session (hooks of many agents come in thousands).
  std::set<std::pair<MonoTime, std::string>> by_seen;
};

// Stores the session's metadata as seen at `now`; past kMaxSessionMetas the least recently seen
// other session's is dropped.
void remember_meta(Inner& inner, const std::string& session_id, SessionMeta meta, MonoTime now);

// Opens the session's wait, which is not open. Call with the manager's mutex held.
void add_open_wait(Inner& inner, const std::string& session_id, WaitSession wait);

// Closes a wait, its trigger slot cancelled with it; returns the wait after it. Call with the
// manager's mutex held.
Inner::OpenWaits::iterator erase_open_wait(Inner& inner, Inner::OpenWaits::iterator it);

// Past kMaxOpenWaits drops the wait opened first other than `keep`'s (its trigger cancelled, the
// overlay owner released when it was that wait's). Call with the manager's mutex held.
void cap_open_waits(Inner& inner, const std::string& keep);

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

  // Releases the open waits opened `max_age` or longer ago and not yet released, a turn that may
  // have been interrupted: their triggers are cancelled and the overlay owner is released when it
  // is one of theirs, but the waits stay, so a stop that still comes records its end. Nothing is
  // emitted. Answers the session ids released.
  std::vector<std::string> release_stale_waits(std::chrono::nanoseconds max_age);

  // Forgets the open waits opened `max_idle` or longer ago (their stop will not come) and the
  // metadata of sessions not seen for `max_idle`. Answers the session ids of the waits forgotten.
  std::vector<std::string> forget_idle_sessions(std::chrono::nanoseconds max_idle);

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
