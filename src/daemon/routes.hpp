// The daemon's HTTP interface: GET /health and the four agent-event routes, the token and Origin
// check made on the headers before any body is read, and the hand-off to the session manager.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "daemon/session_events.hpp"
#include "http/router.hpp"

namespace zoplin::daemon::routes {

// Stores `token` as the process-wide token (the first value stays) and returns the routes of the
// daemon listening on `port`.
http::Router router(const std::shared_ptr<SessionEvents>& events, std::string token,
                    std::uint16_t port);

}  // namespace zoplin::daemon::routes
