// The buckets as rows refilled on read; a refused request writes nothing, since the refill is
// continuous and a later read computes the same tokens.
#include "service/sqlite_devices.hpp"

#include <sys/stat.h>

#include <algorithm>

#include "service/bucket.hpp"
#include "util/log.hpp"

namespace zoplin::service {
namespace {

// The schema only ever grows: `launches` (one row per device, ever) is no longer written, and
// stays for the operator to read or drop.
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
CREATE TABLE IF NOT EXISTS address_buckets (
  key TEXT PRIMARY KEY,
  tokens REAL NOT NULL,
  updated_ms INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS launch_days (
  device TEXT NOT NULL,
  day INTEGER NOT NULL,
  version TEXT NOT NULL,
  PRIMARY KEY (device, day)
);
CREATE INDEX IF NOT EXISTS launch_days_by_day ON launch_days (day);
CREATE INDEX IF NOT EXISTS device_buckets_by_time ON device_buckets (updated_ms);
CREATE INDEX IF NOT EXISTS address_buckets_by_time ON address_buckets (updated_ms);
)";

// A bucket left alone a day is full again (the daily one included), so its row can go.
constexpr std::int64_t kIdleMs = kDay.count();
// Least time between two clean-ups, so that most requests in a busy minute skip the deletes.
constexpr std::int64_t kForgetEveryMs = 60'000;

// Numbers whole days by integer division: with 86,400,000 ms in a day, 90,000,000 gives day 1.
std::int64_t day_of(std::int64_t ms) { return ms / kDay.count(); }

Admission refused(double wait_ms, bool by_address) {
  return {false, by_address, whole_seconds(wait_ms)};
}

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
  // Comes before the chmod loop because init switches to the write-ahead log, whose -wal and -shm
  // files are among those named there.
  TRY_ASSIGN(auto store, init(std::move(conn), quota));
  // The state names devices; only the service's user reads it.
  for (const char* suffix : {"", "-wal", "-shm"}) ::chmod((path.string() + suffix).c_str(), 0600);
  auto checkpoints = LogCheckpoints::start(path);
  // Not fatal: SQLite's automatic checkpoints are still on at this point, so the commits of
  // ordinary requests keep copying the log into the database.
  if (!checkpoints) {
    util::log::errorf("service", "the counters' log is copied by the requests: {}",
                      checkpoints.error());
    return store;
  }
  // Turned off only once the separate checkpoints run; otherwise nothing would copy the log and it
  // would keep growing. The store then owns them for as long as it lives.
  TRY(store->conn_.exec("PRAGMA wal_autocheckpoint = 0;"));
  store->checkpoints_ = std::move(*checkpoints);
  return store;
}

// There is no file here, so neither permissions nor separate checkpoints apply.
Result<std::unique_ptr<SqliteDevices>> SqliteDevices::open_memory(Quota quota) {
  TRY_ASSIGN(db::Conn conn, db::Conn::open_memory());
  return init(std::move(conn), quota);
}

// Reads a bucket and brings it up to `now_ms` without writing. An unknown key yields a full
// bucket, which is why idle rows can be deleted without changing any decision. The caller holds
// the lock, so the balance is still current when store_address writes it.
Result<Bucket> SqliteDevices::address_bucket(std::string_view key, int capacity,
                                             std::int64_t now_ms) {
  Bucket bucket = Bucket::full(capacity, kHour);
  TRY_ASSIGN(auto read,
             conn_.query("SELECT tokens, updated_ms FROM address_buckets WHERE key = ?1", key));
  TRY_ASSIGN(bool found, read.step());
  if (found) {
    bucket.tokens = read.real(0);
    // The row holds the balance as of updated_ms, so the time since then is credited: with a
    // capacity of 60 an hour, 10 tokens stored five minutes ago count as 15.
    bucket.refill(now_ms - read.int64(1));
  }
  return bucket;
}

// Spends one token while storing, so a bucket at 12.5 is written as 11.5. The caller must have
// found at least one token first, as nothing here stops the balance from going below zero.
Result<void> SqliteDevices::store_address(std::string_view key, const Bucket& bucket,
                                          std::int64_t now_ms) {
  return conn_.execute(
      "INSERT INTO address_buckets (key, tokens, updated_ms) VALUES (?1, ?2, ?3) "
      "ON CONFLICT(key) DO UPDATE SET tokens = ?2, updated_ms = ?3",
      key, bucket.tokens - 1.0, now_ms);
}

Result<Admission> SqliteDevices::admit(std::string_view device, std::string_view address,
                                       util::SysTime now) {
  const std::int64_t now_ms = millis(now);
  Bucket hour = Bucket::full(quota_.per_hour, kHour);
  Bucket day = Bucket::full(quota_.per_day, kDay);
  // The prefix keeps this bucket apart from the "launch" one of the same address, as both live in
  // one table.
  const std::string address_key = "generate " + std::string(address);
  // Held from the read to the commit; otherwise two requests could both see the last token and
  // both spend it.
  std::lock_guard lock(mutex_);
  forget_idle(now_ms);
  TRY_ASSIGN(auto read, conn_.query("SELECT hour_tokens, day_tokens, updated_ms FROM "
                                    "device_buckets WHERE device = ?1",
                                    device));
  TRY_ASSIGN(bool found, read.step());
  if (found) {
    hour.tokens = read.real(0);
    day.tokens = read.real(1);
    // Both device buckets share one timestamp, so each is refilled for the same elapsed time at
    // its own rate.
    hour.refill(now_ms - read.int64(2));
    day.refill(now_ms - read.int64(2));
  }
  TRY_ASSIGN(Bucket from_address, address_bucket(address_key, quota_.per_address_per_hour, now_ms));
  // Both device buckets must hold a token, so the longer wait counts.
  const double device_wait = std::max(hour.wait_ms_for_one(), day.wait_ms_for_one());
  const double address_wait = from_address.wait_ms_for_one();
  // The wait reported covers all three buckets, but the address is blamed only if the device could
  // have gone on. With a device wait of 90,000 ms and an address wait of 120,000 ms, the answer
  // carries the longer one and names the device.
  if (device_wait > 0 || address_wait > 0)
    return refused(std::max(device_wait, address_wait), device_wait == 0);
  // One commit for both buckets: half the log writes, and never one bucket charged alone.
  TRY(db::in_write_transaction(conn_, [&]() -> Result<void> {
    // A device without a row starts from full buckets: with 20 an hour, its first request stores
    // 19.
    TRY(
        conn_.execute("INSERT INTO device_buckets (device, hour_tokens, day_tokens, updated_ms) "
                      "VALUES (?1, ?2, ?3, ?4) ON CONFLICT(device) DO UPDATE SET "
                      "hour_tokens = ?2, day_tokens = ?3, updated_ms = ?4",
                      device, hour.tokens - 1.0, day.tokens - 1.0, now_ms));
    return store_address(address_key, from_address, now_ms);
  }));
  return Admission{true, false, std::chrono::seconds(0)};
}

// Charges the address alone, so a refusal is always by address. The single upsert is atomic by
// itself and needs no explicit transaction. The token stays spent even if note_launch, a separate
// call with its own lock, fails afterwards.
Result<Admission> SqliteDevices::admit_launch(std::string_view address, util::SysTime now) {
  const std::int64_t now_ms = millis(now);
  const std::string key = "launch " + std::string(address);
  std::lock_guard lock(mutex_);
  forget_idle(now_ms);
  TRY_ASSIGN(Bucket bucket, address_bucket(key, quota_.launch_per_address_per_hour, now_ms));
  if (bucket.tokens < 1.0) return refused(bucket.wait_ms_for_one(), true);
  TRY(store_address(key, bucket, now_ms));
  return Admission{true, false, std::chrono::seconds(0)};
}

// Once a minute at most, under the lock: rows of full buckets and launch days past keeping.
void SqliteDevices::forget_idle(std::int64_t now_ms) {
  // The second test handles a clock set back: without it, a step of an hour would suspend the
  // clean-up until the time caught up. With the last run at 100,000, a call at 130,000 returns and
  // one at 40,000 cleans up.
  if (now_ms - last_forget_ms_ < kForgetEveryMs && now_ms >= last_forget_ms_) return;
  // Set before the deletes, so a failing one is tried again after a minute and not on the next
  // request.
  last_forget_ms_ = now_ms;
  for (const char* sql : {"DELETE FROM device_buckets WHERE updated_ms < ?1",
                          "DELETE FROM address_buckets WHERE updated_ms < ?1"}) {
    // A failure is logged and not returned: leftover rows take space but refill like any others,
    // so the request can go on.
    auto done = conn_.execute(sql, now_ms - kIdleMs);
    if (!done) util::log::errorf("service", "forgetting idle buckets failed: {}", done.error());
  }
  // Today and the kLaunchDays days before it stay: on day 100, a value of 30 would keep days 70 to
  // 100.
  auto done = conn_.execute("DELETE FROM launch_days WHERE day < ?1", day_of(now_ms) - kLaunchDays);
  if (!done) util::log::errorf("service", "forgetting old launch days failed: {}", done.error());
}

// Keeps one row per device and day: a repeated launch adds nothing, and the last version seen that
// day wins.
Result<void> SqliteDevices::note_launch(std::string_view device, std::string_view version,
                                        util::SysTime now) {
  const std::int64_t now_ms = millis(now);
  std::lock_guard lock(mutex_);
  forget_idle(now_ms);
  return conn_.execute(
      "INSERT INTO launch_days (device, day, version) VALUES (?1, ?2, ?3) "
      "ON CONFLICT(device, day) DO UPDATE SET version = ?3",
      device, day_of(now_ms), version);
}

// Reads a real table, so a missing schema or an unreadable file shows up as an error. It waits for
// the same lock as the requests.
Result<void> SqliteDevices::probe() {
  std::lock_guard lock(mutex_);
  TRY_ASSIGN(auto stmt, conn_.query("SELECT COUNT(*) FROM launch_days"));
  // COUNT yields a row even for an empty table, so only an error matters and the result is
  // dropped.
  TRY(stmt.step());
  return ok();
}

}  // namespace zoplin::service
