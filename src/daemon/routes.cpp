// Route handlers, the authorization check and the dispatch of hook documents.
#include "daemon/routes.hpp"

#include <fmt/format.h>

#include "context/build_config.hpp"
#include "daemon/detail/routes.hpp"
#include "daemon/token.hpp"
#include "util/decimal.hpp"
#include "util/exact_json.hpp"
#include "util/log.hpp"
#include "util/text.hpp"

namespace zoplin::daemon::detail {
namespace {

std::optional<std::string> query_value(const http::Query& query, const char* name) {
  auto it = query.find(name);
  if (it == query.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> string_member(const json& doc, const char* name) {
  auto it = doc.find(name);
  if (it == doc.end()) return std::nullopt;
  return util::jsonx::as_string(*it);
}

// Tab and space pass too, as does an empty string; other control bytes, DEL and everything from
// 0x80 up fail.
bool visible_ascii(std::string_view s) {
  for (unsigned char c : s)
    if (c != '\t' && (c < 0x20 || c > 0x7e)) return false;
  return true;
}

// Refuses before the body is read: neither a browser page nor a caller without the token gets
// to make the server read its body.
std::optional<http::ServerResponse> check(const http::ServerRequest& req) {
  if (authorized(req.headers)) return std::nullopt;
  return http::ServerResponse::json(denied());
}

}  // namespace

bool host_allowed(const http::Headers& headers, std::uint16_t port) {
  auto host = http::find_header(headers, "host");
  if (!host) return false;
  // The colon belongs to the suffix: with port 4242, "localhost:14242" does not end with ":4242"
  // and is refused, as is a Host without a port.
  const std::string with_port = fmt::format(":{}", port);
  if (!host->ends_with(with_port)) return false;
  const std::string_view name = host->substr(0, host->size() - with_port.size());
  return name == "127.0.0.1" || util::text::iequals_ascii(name, "localhost");
}

bool authorized(const http::Headers& headers, std::string_view token) {
  // Without this an empty x-zoplin-token header would match an empty token: the sizes agree and
  // the loop below finds no difference.
  if (token.empty()) return false;
  if (http::find_header(headers, "origin")) return false;
  auto given = http::find_header(headers, "x-zoplin-token");
  // Equal sizes also keep the loop below inside both strings, since it indexes the given value by
  // the token's length.
  if (!given || !visible_ascii(*given) || given->size() != token.size()) return false;
  // Collects the differing bits of every byte and never clears them: 'a' against 'c' leaves 0x02
  // whatever follows. With no early exit, the time taken does not tell how many leading bytes were
  // right.
  unsigned char diff = 0;
  for (std::size_t i = 0; i < token.size(); ++i)
    diff |= static_cast<unsigned char>((*given)[i] ^ token[i]);
  return diff == 0;
}

bool authorized(const http::Headers& headers) { return authorized(headers, auth::token()); }

json denied() { return {{"error", "forbidden"}, {"ok", false}}; }

json health() { return {{"status", "ok"}, {"version", build::kVersion}}; }

std::optional<std::uint32_t> parse_ppid(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  return util::decimal::parse_u32(*value);
}

std::optional<focus::ancestry::Lineage> reported_process(const std::optional<std::string>& value) {
  auto pid = parse_ppid(value);
  if (!pid) return std::nullopt;
  return focus::ancestry::record("/proc", *pid);
}

std::optional<std::string> project_from_cwd(std::string_view cwd) {
  while (cwd.ends_with('/')) cwd.remove_suffix(1);
  auto slash = cwd.rfind('/');
  if (slash != std::string_view::npos) cwd.remove_prefix(slash + 1);
  // "/home/me/app//" gives "app" and a bare "app" stays as it is; "/" and an empty path leave
  // nothing, which counts as no project.
  if (cwd.empty()) return std::nullopt;
  return std::string(cwd);
}

std::variant<EventCall, json> read_event(const HookEvent& event, std::string_view body) {
  // Refused before a tree is built: a deep body would cost an io thread seconds and its memory.
  if (util::jsonx::nested_deeper_than(body, util::exact_json::kMaxDepth)) {
    // The reply is the same as for a body that does not parse; only the log tells the two apart.
    util::log::infof("hook", "malformed-json ({})", util::exact_json::kTooDeep);
    return json{{"error", "invalid json"}, {"ok", false}};
  }
  auto doc = util::jsonx::parse_tolerant_or_error(body);
  if (!doc) {
    // The reader's text can quote the body: at most 200 bytes of it reach the log.
    util::log::infof("hook", "malformed-json ({})", util::log::outside(doc.error()));
    return json{{"error", "invalid json"}, {"ok", false}};
  }
  std::optional<std::string> session_id;
  // An array or a bare value has no session id and is refused just below, so every later
  // string_member call here works on an object.
  if (doc->is_object()) session_id = string_member(*doc, "session_id");
  if (!session_id) {
    util::log::info("hook", "missing session_id");
    return json{{"error", "missing session_id"}, {"ok", false}};
  }
  // The limit counts bytes, not characters: 256 pass, 257 are refused. The log gets the length
  // only, not the id.
  if (session_id->size() > kMaxSessionIdBytes) {
    util::log::infof("hook", "session_id too long ({} bytes)", session_id->size());
    return json{{"error", "session_id too long"}, {"ok", false}};
  }
  // The calls built from here on own copies of what they use, because submit may run them after
  // the body, the parsed document and the event are gone.
  if (std::holds_alternative<WaitEnd>(event))
    return EventCall([id = std::move(*session_id)](SessionEvents& e) { e.on_wait_end(id); });
  if (std::holds_alternative<AgentBlocked>(event))
    return EventCall([id = std::move(*session_id), message = string_member(*doc, "message")](
                         SessionEvents& e) { e.on_agent_blocked(id, message); });
  // A project in the document wins over cwd. With only {"cwd":"/home/me/app"} it becomes "app";
  // with neither, the event goes on without a project.
  std::optional<std::string> project = string_member(*doc, "project");
  if (!project) {
    if (auto cwd = string_member(*doc, "cwd")) project = project_from_cwd(*cwd);
  }
  // The two branches above have returned, so the event holds a WaitStart and std::get cannot
  // throw. A new alternative in HookEvent needs its own branch before this point.
  return EventCall([id = std::move(*session_id), project = std::move(project),
                    start = std::get<WaitStart>(event)](SessionEvents& e) {
    e.on_wait_start(id, project, start.ppid, start.tmux, start.source);
  });
}

json accepted() { return {{"ok", true}}; }

json stored_answer(const Result<void>& stored) {
  if (stored) return accepted();
  return {{"error", stored.error()}, {"ok", false}};
}

json dispatch(SessionEvents& events, const HookEvent& event, std::string_view body) {
  auto read = read_event(event, body);
  if (auto* refusal = std::get_if<json>(&read)) return *refusal;
  // Runs the call on the caller's thread and answers accepted whatever came of it; the deferred
  // routes instead answer with the stored result.
  std::get<EventCall>(read)(events);
  return accepted();
}

HookEvent wait_start_event(const http::Query& query) {
  WaitStart start;
  // The default applies only when the parameter is absent; "source=" keeps an empty source, unlike
  // in agent_ready_call.
  start.source = query_value(query, "source").value_or("claude_code");
  // An agent on another machine reached through a forwarded port: its process id and pane mean
  // nothing here.
  if (query_value(query, "remote") != "1") {
    start.ppid = reported_process(query_value(query, "ppid"));
    start.tmux =
        focus::tmux::parse(query_value(query, "tmux_socket"), query_value(query, "tmux_pane"));
  }
  return start;
}

json wait_start(SessionEvents& events, const http::Query& query, std::string_view body) {
  return dispatch(events, wait_start_event(query), body);
}

EventCall agent_ready_call(const http::Query& query) {
  std::string source = query_value(query, "source").value_or("");
  // Absent and empty are treated alike here: both become "codex".
  if (source.empty()) source = "codex";
  std::optional<std::string> project;
  if (auto cwd = query_value(query, "cwd")) project = project_from_cwd(*cwd);
  // The captures are evaluated now, not when the call runs, so the process's lineage is recorded
  // while the hook is still waiting for its answer.
  return [source = std::move(source), project = std::move(project),
          ppid = reported_process(query_value(query, "ppid"))](SessionEvents& e) {
    e.on_agent_ready(source, project, ppid);
  };
}

json agent_ready(SessionEvents& events, const http::Query& query) {
  agent_ready_call(query)(events);
  return accepted();
}

}  // namespace zoplin::daemon::detail

namespace zoplin::daemon::routes {
namespace {

// Submits the request's event and answers once it has been handled (for a wait, once it is in the
// store), so that a hook that got its answer has had its event recorded; a refusal is answered at
// once.
http::DeferredHandler deferred(const std::shared_ptr<SessionEvents>& events,
                               std::function<detail::HookEvent(const http::ServerRequest&)> event) {
  return
      [events, event = std::move(event)](const http::ServerRequest& req, http::Responder respond) {
        // The query, the process lineage and the body are all read here, before anything is
        // submitted; the submitted call no longer needs the request.
        auto read = detail::read_event(event(req), req.body);
        if (auto* refusal = std::get_if<json>(&read))
          return respond(http::ServerResponse::json(*refusal));
        // The refusal branch has returned, so respond is used by one path only: there directly, or
        // here moved into the callback.
        events->submit(std::move(std::get<EventCall>(read)),
                       [respond = std::move(respond)](const Result<void>& stored) {
                         respond(http::ServerResponse::json(detail::stored_answer(stored)));
                       });
      };
}

}  // namespace

http::Router router(const std::shared_ptr<SessionEvents>& events, std::string token,
                    std::uint16_t port) {
  using detail::agent_ready_call;
  using detail::AgentBlocked;
  using detail::check;
  using detail::denied;
  using detail::health;
  using detail::host_allowed;
  using detail::wait_start_event;
  using detail::WaitEnd;
  // check compares against this process-wide token, so it is set before any route is registered.
  // An empty token makes every POST route refuse, while /health, which needs none, still answers.
  auth::set_token(std::move(token));
  using http::ServerRequest;
  using http::ServerResponse;
  http::Router r;
  // A page that rebinds its own name to 127.0.0.1 still sends that name as the Host.
  r.get("/health", [port](const ServerRequest& req) {
    return ServerResponse::json(host_allowed(req.headers, port) ? health() : denied());
  });
  r.post_deferred(
      "/wait/start",
      deferred(events, [](const ServerRequest& req) { return wait_start_event(req.query); }),
      check);
  r.post_deferred("/wait/end", deferred(events, [](const ServerRequest&) { return WaitEnd{}; }),
                  check);
  r.post_deferred("/agent/blocked",
                  deferred(events, [](const ServerRequest&) { return AgentBlocked{}; }), check);
  // Everything this event carries comes from the query, so the body is not parsed and read_event's
  // refusals do not apply. The handler's copy of the shared_ptr keeps the events object alive as
  // long as the route.
  r.post_deferred(
      "/agent/ready",
      [events](const ServerRequest& req, http::Responder respond) {
        events->submit(agent_ready_call(req.query),
                       [respond = std::move(respond)](const Result<void>& stored) {
                         respond(ServerResponse::json(detail::stored_answer(stored)));
                       });
      },
      check);
  return r;
}

}  // namespace zoplin::daemon::routes
