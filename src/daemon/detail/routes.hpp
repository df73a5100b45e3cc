// The route handlers' pieces, private to the daemon: the authorization check, the hook events and
// the query readers. Declared here so that the daemon's tests and benchmarks reach them; everyone
// else takes routes::router().
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "daemon/session_events.hpp"
#include "http/router.hpp"
#include "util/json.hpp"

namespace zoplin::daemon::detail {

struct WaitStart {
  std::string source;
  std::optional<focus::tmux::TmuxRef> tmux;
  std::optional<focus::ancestry::Lineage> ppid;
};
struct WaitEnd {};
struct AgentBlocked {};
// The event an authorized request carries, with what its query gave.
using HookEvent = std::variant<WaitStart, WaitEnd, AgentBlocked>;

// A hook document's session id longer than this is refused: ids are keys of in-memory maps.
inline constexpr std::size_t kMaxSessionIdBytes = 256;

// A Host header naming the loopback address or localhost (any case) with `port`: "127.0.0.1:4242"
// or "localhost:4242". /health answers only those; other requests get the refusal.
bool host_allowed(const http::Headers& headers, std::uint16_t port);

// No Origin header (even an empty one), and an x-zoplin-token of visible ASCII equal to `token`,
// compared over every byte. An empty `token` refuses everything.
bool authorized(const http::Headers& headers, std::string_view token);
// The same against the process-wide token.
bool authorized(const http::Headers& headers);

json denied();
json health();

// Reads the hook document: the call it makes on the events, or the refusal's reply.
std::variant<EventCall, json> read_event(const HookEvent& event, std::string_view body);
// The reply once an event's call was made.
json accepted();
// The answer of an event whose writes were stored (accepted) or were not ({"ok":false,"error":…}).
json stored_answer(const Result<void>& stored);

// Parses the hook document and hands the event on; the reply's JSON.
json dispatch(SessionEvents& events, const HookEvent& event, std::string_view body);

// Query readers shared by the routes: an unsigned 32-bit decimal with an optional "+", and the
// project named by the last component of a working directory.
std::optional<std::uint32_t> parse_ppid(const std::optional<std::string>& value);
// The process named by a `ppid` value and its lineage in /proc, taken now: the hook that sent it
// still runs (it waits for the answer), and the shell it names may be gone by the time the user
// wants the terminal.
std::optional<focus::ancestry::Lineage> reported_process(const std::optional<std::string>& value);
std::optional<std::string> project_from_cwd(std::string_view cwd);

// The handlers' work once authorized: the event read from the query and the body, and handed on
// (the reply's JSON), or only read.
HookEvent wait_start_event(const http::Query& query);
json wait_start(SessionEvents& events, const http::Query& query, std::string_view body);
EventCall agent_ready_call(const http::Query& query);
json agent_ready(SessionEvents& events, const http::Query& query);

}  // namespace zoplin::daemon::detail
