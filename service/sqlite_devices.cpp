// Token buckets refilled continuously: a bucket of `per_hour` tokens gains per_hour/3600 tokens a
// second, the daily one per_day/86400, and a request takes one from each.
#include "service/sqlite_devices.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>

#include "util/log.hpp"

namespace zoplin::service {
namespace {

constexpr const char* kSchema = R"(
CREATE TABLE IF NOT EXISTS device_buckets (
  device TEXT PRIMARY KEY,
  hour_tokens REAL NOT NULL,
  day_tokens REAL NOT NULL,
  updated_ms INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS launches (
  device TEXT PRIMARY KEY,
  version TEXT NOT NULL,
  first_ms INTEGER NOT NULL,
  last_ms INTEGER NOT NULL,
  count INTEGER NOT NULL
);
)";

// A bucket left alone this long is full again, so its row says nothing a new row would not.
constexpr std::int64_t kIdleMs = 86'400'000;
constexpr std::uint64_t kForgetEvery = 4096;

std::int64_t millis(util::SysTime t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

struct Bucket {
  double capacity;
  double per_second;
  double tokens;
  void refill(double seconds) { tokens = std::min(capacity, tokens + seconds * per_second); }
  double wait_for_one() const { return tokens >= 1.0 ? 0.0 : (1.0 - tokens) / per_second; }
};

}  // namespace

Result<std::unique_ptr<SqliteDevices>> SqliteDevices::init(db::Conn conn, Quota quota) {
  TRY(
      conn.exec("PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; "
                "PRAGMA busy_timeout = 2000;"));
  TRY(conn.exec(kSchema));
  return std::unique_ptr<SqliteDevices>(new SqliteDevices(std::move(conn), quota));
}

Result<std::unique_ptr<SqliteDevices>> SqliteDevices::open(const std::filesystem::path& path,
                                                           Quota quota) {
  TRY_ASSIGN(db::Conn conn, db::Conn::open(path));
  TRY_ASSIGN(auto store, init(std::move(conn), quota));
  // The state names devices; only the service's user reads it.
  for (const char* suffix : {"", "-wal", "-shm"}) ::chmod((path.string() + suffix).c_str(), 0600);
  return store;
}

Result<std::unique_ptr<SqliteDevices>> SqliteDevices::open_memory(Quota quota) {
  TRY_ASSIGN(db::Conn conn, db::Conn::open_memory());
  return init(std::move(conn), quota);
}

Result<Admission> SqliteDevices::admit(std::string_view device, util::SysTime now) {
  const std::int64_t now_ms = millis(now);
  Bucket hour{double(quota_.per_hour), quota_.per_hour / 3600.0, double(quota_.per_hour)};
  Bucket day{double(quota_.per_day), quota_.per_day / 86400.0, double(quota_.per_day)};
  std::lock_guard lock(mutex_);
  TRY_ASSIGN(auto read, conn_.query("SELECT hour_tokens, day_tokens, updated_ms FROM "
                                    "device_buckets WHERE device = ?1",
                                    device));
  TRY_ASSIGN(bool found, read.step());
  if (found) {
    // A clock stepped back refills nothing rather than draining the buckets.
    const double seconds = std::max<std::int64_t>(0, now_ms - read.int64(2)) / 1000.0;
    hour.tokens = read.real(0);
    day.tokens = read.real(1);
    hour.refill(seconds);
    day.refill(seconds);
  }
  Admission admission;
  admission.allowed = hour.tokens >= 1.0 && day.tokens >= 1.0;
  if (admission.allowed) {
    hour.tokens -= 1.0;
    day.tokens -= 1.0;
  } else {
    const double wait = std::max(hour.wait_for_one(), day.wait_for_one());
    admission.retry_after = std::chrono::seconds(static_cast<std::int64_t>(std::ceil(wait)));
  }
  TRY(
      conn_.execute("INSERT INTO device_buckets (device, hour_tokens, day_tokens, updated_ms) "
                    "VALUES (?1, ?2, ?3, ?4) ON CONFLICT(device) DO UPDATE SET "
                    "hour_tokens = ?2, day_tokens = ?3, updated_ms = ?4",
                    device, hour.tokens, day.tokens, now_ms));
  if (++admits_ % kForgetEvery == 0) forget_idle(now_ms);
  return admission;
}

void SqliteDevices::forget_idle(std::int64_t now_ms) {
  auto done = conn_.execute("DELETE FROM device_buckets WHERE updated_ms < ?1", now_ms - kIdleMs);
  if (!done) util::log::errorf("service", "forgetting idle devices failed: {}", done.error());
}

Result<void> SqliteDevices::note_launch(std::string_view device, std::string_view version,
                                        util::SysTime now) {
  const std::int64_t now_ms = millis(now);
  std::lock_guard lock(mutex_);
  return conn_.execute(
      "INSERT INTO launches (device, version, first_ms, last_ms, count) VALUES (?1, ?2, ?3, ?3, "
      "1) ON CONFLICT(device) DO UPDATE SET version = ?2, last_ms = ?3, count = count + 1",
      device, version, now_ms);
}

Result<void> SqliteDevices::probe() {
  std::lock_guard lock(mutex_);
  TRY_ASSIGN(auto stmt, conn_.query("SELECT COUNT(*) FROM launches"));
  TRY(stmt.step());
  return ok();
}

}  // namespace zoplin::service
