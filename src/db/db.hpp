// Db: the process's one SQLite connection behind one mutex. conn() lends the connection to one
// function for its sequence of statements; the lock is released when the guard goes away. Never
// hold the guard across network I/O, a sleep, an event emission or a post to the main thread.
#pragma once

#include <atomic>
#include <mutex>
#include <thread>

#include "db/sqlite.hpp"

namespace zoplin::db {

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
    explicit Guard(Db& db) : db_(db), lock_(db.mutex_) {
      db_.owner_.store(std::this_thread::get_id());
    }
    Db& db_;
    std::unique_lock<std::mutex> lock_;
  };

  // Takes the lock. The lock is not re-entrant: in debug builds a second conn() on the thread
  // that already holds it aborts with a message instead of deadlocking.
  Guard conn();

 private:
  std::mutex mutex_;
  std::atomic<std::thread::id> owner_{};
  Conn conn_;
};

}  // namespace zoplin::db
