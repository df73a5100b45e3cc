// The daemon's HTTP interface: GET /health and the four agent-event routes, the token and Origin
// check made on the headers before any body is read, and the hand-off to the session manager.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "daemon/session_events.hpp"
#include "http/router.hpp"
#include "util/json.hpp"

namespace zoplin::daemon::routes {

struct WaitStart {
  std::string source;
  std::optional<focus::tmux::TmuxRef> tmux;
  std::optional<std::uint32_t> ppid;
};
struct WaitEnd {};
struct AgentBlocked {};
// The event an authorized request carries, with what its query gave.
using HookEvent = std::variant<WaitStart, WaitEnd, AgentBlocked>;

// Stores `token` as the process-wide token (the first value stays) and returns the routes.
http::Router router(const std::shared_ptr<SessionEvents>& events, std::string token);

// No Origin header (even an empty one), and an x-zoplin-token of visible ASCII equal to `token`,
// compared over every byte. An empty `token` refuses everything.
bool authorized(const http::Headers& headers, std::string_view token);
// The same against the process-wide token.
bool authorized(const http::Headers& headers);

json denied();
json health();

// Parses the hook document and hands the event on; the reply's JSON.
json dispatch(SessionEvents& events, const HookEvent& event, std::string_view body);

// Query readers shared by the routes: an unsigned 32-bit decimal with an optional "+", and the
// project named by the last component of a working directory.
std::optional<std::uint32_t> parse_ppid(const std::optional<std::string>& value);
std::optional<std::string> project_from_cwd(std::string_view cwd);

// The handlers' work once authorized.
json wait_start(SessionEvents& events, const http::Query& query, std::string_view body);
json agent_ready(SessionEvents& events, const http::Query& query);

}  // namespace zoplin::daemon::routes
