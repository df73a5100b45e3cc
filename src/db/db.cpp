// The lock around the one connection.
#include "db/db.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace zoplin::db {

// SQLite hands `this` back to on_busy as its context, so the Db must keep its address while the
// connection lives.
Db::Db(Conn conn) : conn_(std::move(conn)) { conn_.set_busy_handler(&Db::on_busy, this); }

Db::Guard::Guard(Db& db, std::optional<std::chrono::milliseconds> lock_wait)
    : db_(db), lock_(db.mutex_, std::defer_lock) {
  const auto own = db.thread_wait(std::this_thread::get_id());
  const bool hurried = own && *own < kBusyTimeout;
  // Counted before blocking on the mutex, so the present holder's on_busy can see this thread
  // waiting and give way. Only the thread's own wait counts here, not `lock_wait`.
  if (hurried) db.hurried_waiting_.fetch_add(1);
  lock_.lock();
  if (hurried) db.hurried_waiting_.fetch_sub(1);
  db_.owner_.store(std::this_thread::get_id());
  // The guard's wait wins over the thread's own, and kBusyTimeout applies when neither is set.
  db_.busy_timeout_ = lock_wait ? *lock_wait : own.value_or(kBusyTimeout);
  db_.holder_hurried_ = db_.busy_timeout_ < kBusyTimeout;
}

Db::Guard Db::conn() { return take(std::nullopt); }

Db::Guard Db::conn(std::chrono::milliseconds lock_wait) { return take(lock_wait); }

Db::Guard Db::take(std::optional<std::chrono::milliseconds> lock_wait) {
#ifndef NDEBUG
  // Only this thread ever stores its own id in owner_, so the comparison is reliable without
  // holding mutex_.
  if (owner_.load() == std::this_thread::get_id()) {
    std::fputs("[zoplin] database lock taken again on the thread that holds it\n", stderr);
    std::abort();
  }
#endif
  return Guard(*this, lock_wait);
}

void Db::set_lock_wait(std::thread::id thread, std::chrono::milliseconds wait) {
  std::lock_guard guard(waits_mutex_);
  for (auto& [id, value] : lock_waits_)
    if (id == thread) {
      value = wait;
      return;
    }
  lock_waits_.emplace_back(thread, wait);
}

std::optional<std::chrono::milliseconds> Db::thread_wait(std::thread::id thread) {
  std::lock_guard guard(waits_mutex_);
  for (const auto& [id, value] : lock_waits_)
    if (id == thread) return value;
  return std::nullopt;
}

int Db::on_busy(void* context, int calls) noexcept {
  auto& db = *static_cast<Db*>(context);
  const auto now = std::chrono::steady_clock::now();
  // SQLite restarts `calls` at 0 for each new lock it meets, which starts a fresh wait.
  if (calls == 0) db.busy_since_ = now;
  const auto left = db.busy_timeout_ - (now - db.busy_since_);
  // Returning 0 makes the statement fail as busy; 1 makes SQLite try again.
  if (left <= std::chrono::steady_clock::duration::zero()) return 0;
  // Every window waits with the main thread: a statement of another thread, waiting for another
  // program's lock, fails now rather than keep the Db lock for the rest of its wait.
  if (!db.holder_hurried_ && db.hurried_waiting_.load() > 0) return 0;
  // Sleeping at most 1 ms lets a newly waiting hurried thread be noticed soon.
  std::this_thread::sleep_for(
      std::min<std::chrono::steady_clock::duration>(left, std::chrono::milliseconds(1)));
  return 1;
}

}  // namespace zoplin::db
