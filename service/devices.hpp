// What the service remembers per device and per client address: token buckets of generation
// requests (per device an hour's and a day's, per address an hour's), an hour's bucket of launch
// notices per address, and which devices started on which day. SqliteDevices serves one instance;
// RedisDevices lets several instances share one set of limits.
#pragma once

#include <chrono>
#include <string_view>

#include "util/clock.hpp"
#include "util/result.hpp"

namespace zoplin::service {

struct Quota {
  int per_hour = 60;  // generation requests per device
  int per_day = 400;
  int per_address_per_hour = 120;  // generation requests per client address
  int launch_per_address_per_hour = 30;
};

// Launch notices are kept this many days.
inline constexpr int kLaunchDays = 30;

struct Admission {
  bool allowed = false;
  bool by_address = false;              // when refused: the address's bucket, not the device's
  std::chrono::seconds retry_after{0};  // when refused: until every bucket holds a token again
};

class DeviceCounters {
 public:
  virtual ~DeviceCounters() = default;
  // Takes one token from each of the device's buckets and the address's generation bucket, or
  // none when any is empty. Thread-safe.
  virtual Result<Admission> admit(std::string_view device, std::string_view address,
                                  util::SysTime now) = 0;
  // The same for a launch notice from the address. Thread-safe.
  virtual Result<Admission> admit_launch(std::string_view address, util::SysTime now) = 0;
  // Records that the device started the program at this version today (UTC): one record per
  // device and day, the latest version kept; records older than kLaunchDays go. Thread-safe.
  virtual Result<void> note_launch(std::string_view device, std::string_view version,
                                   util::SysTime now) = 0;
  // A cheap read that fails when the store is unusable (the health check).
  virtual Result<void> probe() = 0;
};

}  // namespace zoplin::service
