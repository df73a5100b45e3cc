// The session manager's state and its short lookups.
#include "sessions/manager.hpp"

#include <vector>

namespace zoplin::sessions {

SessionManager::SessionManager(runtime::Timers& timers, const util::Clock& clock, MonoClock mono)
    : timers_(timers), clock_(clock), mono_(std::move(mono)) {
  // Calling an empty std::function throws, so the default argument is replaced here, before
  // `mono_now` can be used.
  if (!mono_) mono_ = [] { return std::chrono::steady_clock::now(); };
}

SessionManager::~SessionManager() {
  // The slots are cancelled and destroyed with the mutex held, as they require.
  std::lock_guard guard(mutex_);
  // Left to the members' own destruction, the slots would go after `guard` had already released
  // the mutex.
  inner_.open_waits.clear();
  inner_.waits_by_start.clear();
}

// The mutex is not recursive: a thread holding a Locked must not call this again, nor the lookups
// and sweeps below, which lock it themselves.
SessionManager::Locked SessionManager::lock() { return Locked(mutex_, inner_); }

std::unique_ptr<runtime::DelayedSlot> SessionManager::make_trigger_slot() {
  return std::make_unique<runtime::DelayedSlot>(mutex_, timers_);
}

std::optional<SessionMeta> SessionManager::session_meta(const std::string& session_id) {
  std::lock_guard guard(mutex_);
  auto it = inner_.metas.find(session_id);
  if (it == inner_.metas.end()) return std::nullopt;
  return it->second.meta;
}

bool SessionManager::has_active_waits() {
  std::lock_guard guard(mutex_);
  return !inner_.open_waits.empty();
}

std::vector<std::string> SessionManager::release_stale_waits(std::chrono::nanoseconds max_age) {
  const MonoTime now = mono_();
  std::vector<std::string> released;
  std::lock_guard guard(mutex_);
  for (auto& [session_id, wait] : inner_.open_waits) {
    // An age of exactly `max_age` counts as stale. The flag keeps a later sweep from reporting the
    // same wait twice.
    if (wait.released || now - wait.started < max_age) continue;
    released.push_back(session_id);
    wait.released = true;
    wait.trigger->cancel();
    if (inner_.overlay_owner == session_id) inner_.overlay_owner.reset();
  }
  return released;
}

std::vector<std::string> SessionManager::forget_idle_sessions(std::chrono::nanoseconds max_idle) {
  const MonoTime now = mono_();
  std::vector<std::string> forgotten;
  std::lock_guard guard(mutex_);
  auto& by_start = inner_.waits_by_start;
  while (!by_start.empty() && now - by_start.begin()->first >= max_idle) {
    // Used without a check against end(): each entry of `waits_by_start` has its open wait, as
    // long as both change only through the add and erase helpers.
    auto it = inner_.open_waits.find(by_start.begin()->second);
    forgotten.push_back(it->first);
    if (inner_.overlay_owner == it->first) inner_.overlay_owner.reset();
    erase_open_wait(inner_, it);
  }
  auto& by_seen = inner_.by_seen;
  // Oldest first, so the loop stops at the first recent session. With a limit of 24 h at hour 34,
  // sessions seen at hours 0 and 10 go and one seen at hour 30 stays.
  while (!by_seen.empty() && now - by_seen.begin()->first >= max_idle) {
    // The metadata goes first because its key is read from the index entry erased next.
    inner_.metas.erase(by_seen.begin()->second);
    by_seen.erase(by_seen.begin());
  }
  return forgotten;
}

void add_open_wait(Inner& inner, const std::string& session_id, WaitSession wait) {
  inner.waits_by_start.emplace(wait.started, session_id);
  inner.open_waits.emplace(session_id, std::move(wait));
}

Inner::OpenWaits::iterator erase_open_wait(Inner& inner, Inner::OpenWaits::iterator it) {
  // The index key is rebuilt from the wait, so `started` must not change while it is open, and
  // this must precede the erase that destroys it.
  inner.waits_by_start.erase({it->second.started, it->first});
  return inner.open_waits.erase(it);  // its slot goes with it, cancelled
}

void cap_open_waits(Inner& inner, const std::string& keep) {
  while (inner.open_waits.size() > kMaxOpenWaits) {
    auto oldest = inner.waits_by_start.begin();
    if (oldest != inner.waits_by_start.end() && oldest->second == keep) ++oldest;
    if (oldest == inner.waits_by_start.end()) return;
    auto it = inner.open_waits.find(oldest->second);
    if (inner.overlay_owner == it->first) inner.overlay_owner.reset();
    erase_open_wait(inner, it);
  }
}

void remember_meta(Inner& inner, const std::string& session_id, SessionMeta meta, MonoTime now) {
  auto [it, added] = inner.metas.try_emplace(session_id);
  // The old entry is found by its old time, so it has to go before `seen` is overwritten;
  // otherwise the session would stay listed twice.
  if (!added) inner.by_seen.erase({it->second.seen, session_id});
  it->second = SeenMeta{std::move(meta), now};
  inner.by_seen.emplace(now, session_id);
  if (inner.metas.size() <= kMaxSessionMetas) return;
  // One removal is enough, since a call adds at most one session. The session just stored is
  // skipped even if its time sorts first.
  for (auto oldest = inner.by_seen.begin(); oldest != inner.by_seen.end(); ++oldest) {
    if (oldest->second == session_id) continue;
    inner.metas.erase(oldest->second);
    inner.by_seen.erase(oldest);
    return;
  }
}

}  // namespace zoplin::sessions
