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
  // Takes over the connection's busy handling: a statement waits for another connection's lock
  // as long as the thread's or the guard's wait says, and gives way sooner to a thread with a
  // brief wait of its own (the main thread) that waits for the Db lock meanwhile.
  explicit Db(Conn conn);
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
    Guard(Db& db, std::optional<std::chrono::milliseconds> lock_wait);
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
  // connection's lock, instead of kBusyTimeout; a wait shorter than that also makes the other
  // threads' statements give way while `thread` waits for the Db lock. Any thread.
  void set_lock_wait(std::thread::id thread, std::chrono::milliseconds wait);

 private:
  // The wait of the thread's own, if it has one.
  std::optional<std::chrono::milliseconds> thread_wait(std::thread::id thread);
  Guard take(std::optional<std::chrono::milliseconds> lock_wait);
  // SQLite's busy handler of the connection, on the thread that holds the lock.
  static int on_busy(void* db, int calls) noexcept;

  std::mutex mutex_;
  // The threads with a wait of their own.
  std::mutex waits_mutex_;
  std::vector<std::pair<std::thread::id, std::chrono::milliseconds>> lock_waits_;
  // Threads with a brief wait of their own that wait for mutex_ now.
  std::atomic<int> hurried_waiting_{0};
  // Under mutex_: the holder's wait, whether it is a brief one, and since when the statement
  // under way has met another connection's lock.
  std::chrono::milliseconds busy_timeout_ = kBusyTimeout;
  bool holder_hurried_ = false;
  std::chrono::steady_clock::time_point busy_since_{};
  std::atomic<std::thread::id> owner_{};
  Conn conn_;
};

}  // namespace zoplin::db
