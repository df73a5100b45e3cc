// The in-process service fixture.
#include "service/service_fixture.hpp"

#include <stdexcept>

#include <fmt/format.h>

namespace zoplin::test {

// Runs the service inside the test process, in front of a fake upstream, and gives tests short
// ways to send it requests. The constructor completes the configuration, opens the device store in
// memory and starts the service on a port the system picks, which url() reads back. The request
// helpers all go through send(), which keeps the answers so that everything_seen() can join them
// with the captured log.
service::Config service_config(const std::string& upstream_url) {
  service::Config config;
  config.listen = {"127.0.0.1", 0};
  config.upstream.url = upstream_url;
  config.upstream.api_key = kUpstreamKey;
  config.upstream.timeout = std::chrono::seconds(5);
  config.upstream.concurrency = 4;
  return config;
}

ServiceFixture::ServiceFixture(service::Config config)
    : clock_(util::SysTime(std::chrono::hours(24 * 20000))) {
  // An empty URL selects the fixture's own fake, whose address is known only once it runs; the
  // member is constructed before this body.
  if (config.upstream.url.empty()) config.upstream.url = upstream_.base_url() + "/generate";
  // The quota is read here because the configuration is moved away at the start below.
  auto devices = service::SqliteDevices::open_memory(config.limits.quota());
  if (!devices) throw std::runtime_error(devices.error());
  service::Parts parts;
  parts.devices = std::move(*devices);
  // The service gets a pointer to the fixture's clock, so a test that moves clock() moves the
  // service's time.
  parts.clock = &clock_;
  auto started = service::Service::start(std::move(config), std::move(parts));
  if (!started) throw std::runtime_error(started.error());
  service_ = std::move(*started);
}

// The service goes first: its kept-alive upstream connections would hold the fake's stop.
ServiceFixture::~ServiceFixture() { service_.reset(); }

std::string ServiceFixture::url(const std::string& path) const {
  return fmt::format("http://127.0.0.1:{}{}", service_->port(), path);
}

http::Response ServiceFixture::send(http::Request request) {
  auto client = http::Client::create();
  if (!client) throw std::runtime_error(client.error());
  auto response = client->send(request);
  if (!response) throw std::runtime_error(response.error());
  // Bodies and headers are copied before the response is moved out to the caller.
  answers_.push_back(response->body);
  for (const auto& h : response->headers) answers_.push_back(h.name + ": " + h.value);
  return std::move(*response);
}

http::Response ServiceFixture::generate(const std::string& device, const std::string& body,
                                        const http::Headers& more) {
  http::Request request;
  request.method = "POST";
  request.url = url("/generate");
  // An empty device leaves the header out altogether rather than sending it with an empty value.
  if (!device.empty()) request.headers.push_back({"x-zoplin-device", device});
  request.headers.push_back({"content-type", "application/json"});
  request.headers.insert(request.headers.end(), more.begin(), more.end());
  request.body = body;
  return send(std::move(request));
}

http::Response ServiceFixture::launch(http::Headers headers) {
  return send({"POST", url("/launch"), std::move(headers), ""});
}

http::Response ServiceFixture::get(const std::string& path) {
  http::Request request;
  request.url = url(path);
  return send(std::move(request));
}

std::string ServiceFixture::everything_seen() const {
  std::string all;
  for (const auto& line : log_.lines()) all += line + "\n";
  for (const auto& line : log_.errors()) all += line + "\n";
  for (const auto& answer : answers_) all += answer + "\n";
  return all;
}

}  // namespace zoplin::test
