// A running zoplin-service in this process with the fake web service as its upstream (at
// "/generate"), an in-memory device store, a manual clock, and every log line captured.
#pragma once

#include <memory>
#include <string>

#include "http/client.hpp"
#include "service/config.hpp"
#include "service/service.hpp"
#include "service/sqlite_devices.hpp"
#include "support/fake_service.hpp"
#include "support/test_env.hpp"
#include "util/clock.hpp"

namespace zoplin::test {

inline constexpr const char* kUpstreamKey = "sk-zoplin-test-7f3a9c1e5b";

// The configuration the fixtures start from: the upstream at `upstream_url`, the test key.
service::Config service_config(const std::string& upstream_url);

class ServiceFixture {
 public:
  explicit ServiceFixture(service::Config config);
  ServiceFixture() : ServiceFixture(service_config({})) {}
  ~ServiceFixture();

  FakeService& upstream() { return upstream_; }
  service::Service& service() { return *service_; }
  util::ManualClock& clock() { return clock_; }
  std::string url(const std::string& path) const;

  // A POST to "/generate" with this device (none when empty), body and any further headers.
  http::Response generate(const std::string& device, const std::string& body,
                          const http::Headers& more = {});
  // A POST to "/launch" with these headers.
  http::Response launch(http::Headers headers);
  http::Response get(const std::string& path);
  // Every captured line and answer body, to look for what must never appear.
  std::string everything_seen() const;

 private:
  http::Response send(http::Request request);

  LogCapture log_;
  FakeService upstream_;
  util::ManualClock clock_;
  std::unique_ptr<service::Service> service_;
  std::vector<std::string> answers_;
};

}  // namespace zoplin::test
