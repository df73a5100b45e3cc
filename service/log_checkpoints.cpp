/*
 * Runs a passive SQLite checkpoint at a fixed interval on a background thread with its own
 * connection. Starting opens the connection and launches the thread; destruction sets a flag under
 * the mutex, wakes the thread and joins it, waiting out a copy in progress.
 */
#include "service/log_checkpoints.hpp"

#include "util/log.hpp"

namespace zoplin::service {

Result<std::unique_ptr<LogCheckpoints>> LogCheckpoints::start(const std::filesystem::path& path,
                                                              std::chrono::milliseconds every) {
  TRY_ASSIGN(db::Conn conn, db::Conn::open(path));
  // A passive copy never waits for the writer; what it cannot take now, the next one takes.
  conn.set_busy_timeout(std::chrono::milliseconds(0));
  auto checkpoints = std::unique_ptr<LogCheckpoints>(new LogCheckpoints(std::move(conn), every));
  // The thread keeps a raw pointer, which stays good because moving the unique_ptr leaves the
  // object where it is.
  checkpoints->thread_ = std::thread([self = checkpoints.get()] { self->run(); });
  return checkpoints;
}

LogCheckpoints::~LogCheckpoints() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void LogCheckpoints::run() {
  std::unique_lock lock(mutex_);
  // False means the interval ran out and a copy is due; true means stopping.
  while (!wake_.wait_for(lock, every_, [this] { return stopping_; })) {
    try {
      auto copied = conn_.exec("PRAGMA wal_checkpoint(PASSIVE);");
      if (!copied && !conn_.busy())
        util::log::errorf("service", "copying the counters' log failed: {}", copied.error());
    } catch (const std::exception& e) {
      util::log::errorf("service", "copying the counters' log failed: {}", e.what());
    }
  }
}

}  // namespace zoplin::service
