// The launch notice.
#include "generator/launch.hpp"

#include <string>

#include "db/device_id.hpp"
#include "http/client.hpp"

namespace zoplin::generator {

void send_launch_notice(const ServiceConfig& service, std::string_view device,
                        std::string_view version) {
  if (device.empty() || device.starts_with("fallback-")) return;
  http::ClientOptions options;
  // Connecting may use up the whole allowance; the total time-out still bounds the request at 5
  // seconds.
  options.connect_timeout = kLaunchTimeout;
  options.total_timeout = kLaunchTimeout;
  options.max_body_bytes = std::size_t{64} * 1024;
  auto client = http::Client::create(options);
  if (!client) return;
  // The outcome, whatever it is, changes nothing.
  (void)client->post(
      service.url("/launch"), "",
      {{"x-zoplin-device", std::string(device)}, {"x-zoplin-version", std::string(version)}});
}

// Without a loadable service configuration this ends before the device identifier is looked up. An
// empty or "fallback-" identifier needs no test here, since send_launch_notice returns on it
// before creating a client.
void launch_ping(std::string_view version) {
  auto service = ServiceConfig::load();
  if (!service) return;
  send_launch_notice(*service, db::hardware_uuid(), version);
}

}  // namespace zoplin::generator
