// The buckets and launch days in one SQLite file, so a single instance needs no other server. One
// connection behind a mutex; WAL with normal syncing keeps a request's write short, and the log is
// copied into the file by a thread of its own (service/log_checkpoints.hpp), never by a request.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>

#include "db/sqlite.hpp"
#include "service/bucket.hpp"
#include "service/devices.hpp"
#include "service/log_checkpoints.hpp"

namespace zoplin::service {

class SqliteDevices final : public DeviceCounters {
 public:
  // Opens (creating when missing, mode 0600) and migrates the file.
  static Result<std::unique_ptr<SqliteDevices>> open(const std::filesystem::path& path,
                                                     Quota quota);
  // A private in-memory store, for tests.
  static Result<std::unique_ptr<SqliteDevices>> open_memory(Quota quota);

  Result<Admission> admit(std::string_view device, std::string_view address,
                          util::SysTime now) override;
  Result<Admission> admit_launch(std::string_view address, util::SysTime now) override;
  Result<void> note_launch(std::string_view device, std::string_view version,
                           util::SysTime now) override;
  Result<void> probe() override;

 private:
  SqliteDevices(db::Conn conn, Quota quota) : conn_(std::move(conn)), quota_(quota) {}
  static Result<std::unique_ptr<SqliteDevices>> init(db::Conn conn, Quota quota);
  void forget_idle(std::int64_t now_ms);
  Result<Bucket> address_bucket(std::string_view key, int capacity, std::int64_t now_ms);
  Result<void> store_address(std::string_view key, const Bucket& bucket, std::int64_t now_ms);

  std::mutex mutex_;
  db::Conn conn_;
  const Quota quota_;
  std::int64_t last_forget_ms_ = 0;
  // Stopped before the connection closes.
  std::unique_ptr<LogCheckpoints> checkpoints_;
};

}  // namespace zoplin::service
