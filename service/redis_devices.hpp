// The counters in Redis, so that several instances behind a load balancer share one set of
// limits. Each admission is one script run atomically by Redis over the buckets it touches; every
// key carries a time to live, so a key outlives neither its bucket's refill nor the days launch
// notices are kept. Any Redis failure, error reply or answer of an unexpected shape is an error of
// that request alone (the routes answer 503, never unlimited); its connection is closed, never
// pooled, and the next request connects again.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "service/config.hpp"
#include "service/devices.hpp"

namespace zoplin::service {

class RedisDevices final : public DeviceCounters {
 public:
  // Connects once to check the address; fails when Redis cannot be reached.
  static Result<std::unique_ptr<RedisDevices>> open(const RedisAddress& address, Quota quota);
  ~RedisDevices() override;

  Result<Admission> admit(std::string_view device, std::string_view address,
                          util::SysTime now) override;
  Result<Admission> admit_launch(std::string_view address, util::SysTime now) override;
  Result<void> note_launch(std::string_view device, std::string_view version,
                           util::SysTime now) override;
  Result<void> probe() override;

  struct Link;  // one connection

 private:
  RedisDevices(RedisAddress address, Quota quota);
  struct Key {
    std::string name;
    int capacity;
    std::chrono::milliseconds period;
  };
  Result<Admission> take(const std::vector<Key>& keys, util::SysTime now);

  const RedisAddress address_;
  const Quota quota_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<Link>> idle_;  // connections between requests
  friend class Borrowed;
};

}  // namespace zoplin::service
