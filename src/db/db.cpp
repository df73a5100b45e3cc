// The lock around the one connection.
#include "db/db.hpp"

#include <cstdio>
#include <cstdlib>

namespace zoplin::db {

Db::Guard Db::conn() { return take(std::nullopt); }

Db::Guard Db::conn(std::chrono::milliseconds lock_wait) { return take(lock_wait); }

Db::Guard Db::take(std::optional<std::chrono::milliseconds> lock_wait) {
#ifndef NDEBUG
  if (owner_.load() == std::this_thread::get_id()) {
    std::fputs("[zoplin] database lock taken again on the thread that holds it\n", stderr);
    std::abort();
  }
#endif
  return Guard(*this, lock_wait);
}

void Db::set_lock_wait(std::thread::id thread, std::chrono::milliseconds wait) {
  auto guard = conn();
  for (auto& [id, value] : lock_waits_)
    if (id == thread) {
      value = wait;
      return;
    }
  lock_waits_.emplace_back(thread, wait);
}

void Db::apply_lock_wait(std::optional<std::chrono::milliseconds> lock_wait) {
  auto wait = kBusyTimeout;
  const auto self = std::this_thread::get_id();
  for (const auto& [id, value] : lock_waits_)
    if (id == self) wait = value;
  if (lock_wait) wait = *lock_wait;
  if (wait == busy_timeout_) return;
  conn_.set_busy_timeout(wait);
  busy_timeout_ = wait;
}

}  // namespace zoplin::db
