// One running service: the device store, the upstream, the HTTP server (behind the TLS front when
// a certificate is configured) and the threads that serve them.
#pragma once

#include <cstdint>
#include <memory>

#include "service/config.hpp"
#include "service/devices.hpp"
#include "service/upstream.hpp"
#include "util/clock.hpp"
#include "util/result.hpp"

namespace zoplin::service {

struct Parts {
  std::shared_ptr<Upstream> upstream;       // default: HttpUpstream over the configuration
  std::shared_ptr<DeviceCounters> devices;  // default: SqliteDevices at config.state
  const util::Clock* clock = nullptr;       // default: the system clock
};

class Service {
 public:
  // Opens the state, binds the listener and serves on config.thread_count() threads. Logs
  // "[zoplin][service] listening on http(s)://{address}:{port}" once it accepts.
  static Result<std::unique_ptr<Service>> start(Config config, Parts parts = {});
  ~Service();  // drains

  std::uint16_t port() const;

  // Stops accepting at once, lets every request in flight finish (each is bounded by the
  // upstream's time-out), then stops the threads. Idempotent.
  void drain();

  struct Impl;

 private:
  explicit Service(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace zoplin::service
