// Copies the counters' write-ahead log into their file on a thread of its own, so that no request
// waits while the disk flushes a checkpoint: one copy takes a few milliseconds on a quiet disk and
// tens on a busy one, and ran inside the commit of whichever admission crossed SQLite's threshold,
// with the store's lock held and every other admission behind it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "db/sqlite.hpp"
#include "util/result.hpp"

namespace zoplin::service {

class LogCheckpoints {
 public:
  static constexpr std::chrono::milliseconds kEvery{500};

  // Opens a connection of its own to the file at `path` and copies every `every`. The caller then
  // turns off its own connection's automatic checkpoints.
  static Result<std::unique_ptr<LogCheckpoints>> start(const std::filesystem::path& path,
                                                       std::chrono::milliseconds every = kEvery);
  ~LogCheckpoints();
  LogCheckpoints(const LogCheckpoints&) = delete;
  LogCheckpoints& operator=(const LogCheckpoints&) = delete;

 private:
  LogCheckpoints(db::Conn conn, std::chrono::milliseconds every)
      : conn_(std::move(conn)), every_(every) {}
  void run();

  db::Conn conn_;
  const std::chrono::milliseconds every_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace zoplin::service
