// What the service remembers per device: a token bucket of generation requests per hour and per
// day, and the launch notices. Behind an interface so that several instances can later share a
// store the operator already runs; SqliteDevices is the one implementation.
#pragma once

#include <chrono>
#include <string_view>

#include "util/clock.hpp"
#include "util/result.hpp"

namespace zoplin::service {

struct Quota {
  int per_hour = 60;
  int per_day = 400;
};

struct Admission {
  bool allowed = false;
  std::chrono::seconds retry_after{0};  // when refused: until both buckets hold a token again
};

class DeviceCounters {
 public:
  virtual ~DeviceCounters() = default;
  // Takes one token from both of the device's buckets, or none when either is empty.
  // Thread-safe.
  virtual Result<Admission> admit(std::string_view device, util::SysTime now) = 0;
  // Records that the device started the program at this version. Thread-safe.
  virtual Result<void> note_launch(std::string_view device, std::string_view version,
                                   util::SysTime now) = 0;
  // A cheap read that fails when the store is unusable (the health check).
  virtual Result<void> probe() = 0;
};

}  // namespace zoplin::service
