// The routes and the device checks that run on the header, before a body is read.
#include "service/routes.hpp"

#include <fmt/format.h>

#include "service/access_log.hpp"
#include "service/answers.hpp"
#include "service/device_header.hpp"
#include "service/generate.hpp"
#include "service/updates.hpp"
#include "util/log.hpp"

namespace zoplin::service {
namespace {

constexpr std::size_t kMaxVersionBytes = 64;

// The answer to a request the counters refuse, or nothing when it may go on. Counters that cannot
// be read refuse everything: the service is never unlimited.
std::optional<http::ServerResponse> refusal(const Result<Admission>& admission) {
  if (!admission) {
    util::log::errorf("service", "device counters unavailable: {}", admission.error());
    return retry_answer(503, "service unavailable, try again later", std::chrono::seconds(10));
  }
  if (admission->allowed) return std::nullopt;
  return retry_answer(429,
                      admission->by_address ? "too many requests from this address"
                                            : "too many requests from this device",
                      admission->retry_after);
}

// A refused device, or a device or address out of tokens, never reaches the upstream or costs a
// body read.
http::HeaderCheck admit_device(const RouteContext& c) {
  return [c](const http::ServerRequest& request) -> std::optional<http::ServerResponse> {
    auto device = device_of(request);
    if (!device) return error_answer(400, device.error());
    return refusal(
        c.devices->admit(*device, client_address(request, *c.addresses), c.clock->now()));
  };
}

bool plain_version(std::string_view v) {
  if (v.empty() || v.size() > kMaxVersionBytes) return false;
  for (char c : v) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '.' || c == '-' || c == '+';
    if (!ok) return false;
  }
  return true;
}

http::ServerResponse launch(const RouteContext& c, const http::ServerRequest& request) {
  auto device = device_of(request);
  if (!device) return error_answer(400, device.error());
  auto version = request.header("x-zoplin-version");
  if (!version || !plain_version(*version)) return error_answer(400, "bad x-zoplin-version");
  if (auto refused =
          refusal(c.devices->admit_launch(client_address(request, *c.addresses), c.clock->now())))
    return *refused;
  auto noted = c.devices->note_launch(*device, *version, c.clock->now());
  if (!noted) {
    util::log::errorf("service", "launch notice not stored: {}", noted.error());
    return error_answer(503, "launch notice not stored");
  }
  return http::ServerResponse::empty(204);
}

http::ServerResponse health(const RouteContext& c) {
  if (auto probe = c.devices->probe(); !probe) {
    util::log::errorf("service", "health check failed: {}", probe.error());
    return http::ServerResponse::json({{"status", "unavailable"}}, 503);
  }
  return http::ServerResponse::json({{"status", "ok"}});
}

// The served latest.json names the version when there is one; else [version] latest does.
http::ServerResponse version(const Config& config) {
  auto published = config.updates ? published_version(*config.updates) : std::nullopt;
  if (!published && config.latest_version.empty()) return error_answer(404, "no version published");
  return http::ServerResponse::json(
      {{"url", config.download_url}, {"version", published.value_or(config.latest_version)}});
}

}  // namespace

http::Router routes(const RouteContext& c) {
  http::Router router;
  GenerateContext generation{
      {&c.config->models, c.config->limits.max_tokens}, c.upstream, c.upstream_gate};
  router.post("/generate", logged([generation](const http::ServerRequest& r) {
                return generate(r, generation);
              }),
              logged_check(admit_device(c)));
  router.post("/launch", logged([c](const http::ServerRequest& r) { return launch(c, r); }));
  router.get("/version", logged([c](const http::ServerRequest&) { return version(*c.config); }));
  router.get("/healthz", logged([c](const http::ServerRequest&) { return health(c); }));
  if (c.config->updates) {
    const std::filesystem::path dir = *c.config->updates;
    router.get("/update/latest.json",
               logged([dir](const http::ServerRequest&) { return manifest(dir); }));
    router.get("/update/*", logged([c, dir](const http::ServerRequest& r) {
                 // Archives are read whole into memory: a few at once keep that bounded.
                 auto pass = c.download_gate->try_enter();
                 if (!pass) return retry_answer(503, "too many downloads", std::chrono::seconds(5));
                 return archive(dir, std::string_view(r.path).substr(sizeof("/update/") - 1));
               }));
  }
  return router;
}

}  // namespace zoplin::service
