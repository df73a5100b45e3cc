// Db: the process's one SQLite connection behind one mutex. conn() lends the connection to one
// function for its sequence of statements; the lock is released when the guard goes away. Never
// hold the guard across network I/O, a sleep, an event emission or a post to the main thread.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "db/sqlite.hpp"

namespace zoplin::db {

// How long a statement of the main thread waits for another program's lock (a database browser's
// open edit, a backup) before it fails: every window waits with it, so a page's command rather
// fails than freezes the desktop.
inline constexpr std::chrono::milliseconds kMainThreadLockWait{20};

// How long one try of a thread that tries again without the Db lock (the store writer) waits for
// another program's lock, so that the main thread never waits behind it for longer.
inline constexpr std::chrono::milliseconds kLockTryWait{5};

class Db {
 public:
  explicit Db(Conn conn) : conn_(std::move(conn)) {}
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;

  class Guard {
   public:
    Guard(Guard&&) = delete;
    Guard(const Guard&) = delete;
    ~Guard() { db_.owner_.store(std::thread::id{}); }
    Conn& operator*() { return db_.conn_; }
    Conn* operator->() { return &db_.conn_; }

   private:
    friend class Db;
    Guard(Db& db, std::optional<std::chrono::milliseconds> lock_wait) : db_(db), lock_(db.mutex_) {
      db_.owner_.store(std::this_thread::get_id());
      db_.apply_lock_wait(lock_wait);
    }
    Db& db_;
    std::unique_lock<std::mutex> lock_;
  };

  // Takes the lock. The lock is not re-entrant: in debug builds a second conn() on the thread
  // that already holds it aborts with a message instead of deadlocking.
  Guard conn();
  // Takes the lock for statements that wait `lock_wait` for another connection's lock, whichever
  // thread runs them.
  Guard conn(std::chrono::milliseconds lock_wait);

  // From now on the statements that `thread` runs on the connection wait `wait` for another
  // connection's lock, instead of kBusyTimeout. Any thread.
  void set_lock_wait(std::thread::id thread, std::chrono::milliseconds wait);

 private:
  // Under the lock: the busy timeout the guard asks for, else the one of the thread that took it.
  void apply_lock_wait(std::optional<std::chrono::milliseconds> lock_wait);
  Guard take(std::optional<std::chrono::milliseconds> lock_wait);

  std::mutex mutex_;
  // Under mutex_: the threads with a wait of their own, and the connection's busy timeout now.
  std::vector<std::pair<std::thread::id, std::chrono::milliseconds>> lock_waits_;
  std::chrono::milliseconds busy_timeout_ = kBusyTimeout;
  std::atomic<std::thread::id> owner_{};
  Conn conn_;
};

}  // namespace zoplin::db
