// The service's routes: "/generate", "/version", "/launch", "/healthz" and, when a directory is
// configured, "/update/latest.json" and "/update/{file}".
#pragma once

#include "http/router.hpp"
#include "service/client_address.hpp"
#include "service/config.hpp"
#include "service/devices.hpp"
#include "service/gate.hpp"
#include "service/upstream.hpp"
#include "util/clock.hpp"

namespace zoplin::service {

// Everything the handlers use; it must outlive the server that serves the router.
struct RouteContext {
  const Config* config;
  DeviceCounters* devices;
  Upstream* upstream;
  Gate* upstream_gate;
  Gate* download_gate;
  const util::Clock* clock;
  const AddressRules* addresses;
};

http::Router routes(const RouteContext& context);

}  // namespace zoplin::service
