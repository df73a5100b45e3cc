// Route handlers, the authorization check and the dispatch of hook documents.
#include "daemon/routes.hpp"

#include <charconv>

#include "daemon/token.hpp"
#include "util/log.hpp"

namespace zoplin::daemon::routes {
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

bool authorized(const http::Headers& headers, std::string_view token) {
  if (token.empty()) return false;
  if (http::find_header(headers, "origin")) return false;
  auto given = http::find_header(headers, "x-zoplin-token");
  if (!given || !visible_ascii(*given) || given->size() != token.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < token.size(); ++i)
    diff |= static_cast<unsigned char>((*given)[i] ^ token[i]);
  return diff == 0;
}

bool authorized(const http::Headers& headers) { return authorized(headers, auth::token()); }

json denied() { return {{"error", "forbidden"}, {"ok", false}}; }

json health() { return {{"status", "ok"}, {"version", "0.1.0"}}; }

std::optional<std::uint32_t> parse_ppid(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  std::string_view digits = *value;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty() || digits.front() < '0' || digits.front() > '9') return std::nullopt;
  std::uint32_t out = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), out);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return out;
}

std::optional<std::string> project_from_cwd(std::string_view cwd) {
  while (cwd.ends_with('/')) cwd.remove_suffix(1);
  auto slash = cwd.rfind('/');
  if (slash != std::string_view::npos) cwd.remove_prefix(slash + 1);
  if (cwd.empty()) return std::nullopt;
  return std::string(cwd);
}

json dispatch(SessionEvents& events, const HookEvent& event, std::string_view body) {
  auto doc = util::jsonx::parse_or_error(body);
  if (!doc) {
    // The reader's text can quote the body: at most 200 bytes of it reach the log.
    util::log::infof("hook", "malformed-json ({})", util::log::clip(doc.error()));
    return {{"error", "invalid json"}, {"ok", false}};
  }
  std::optional<std::string> session_id;
  if (doc->is_object()) session_id = string_member(*doc, "session_id");
  if (!session_id) {
    util::log::info("hook", "missing session_id");
    return {{"error", "missing session_id"}, {"ok", false}};
  }
  if (std::holds_alternative<WaitEnd>(event)) {
    events.on_wait_end(*session_id);
  } else if (std::holds_alternative<AgentBlocked>(event)) {
    events.on_agent_blocked(*session_id, string_member(*doc, "message"));
  } else {
    const auto& start = std::get<WaitStart>(event);
    std::optional<std::string> project = string_member(*doc, "project");
    if (!project) {
      if (auto cwd = string_member(*doc, "cwd")) project = project_from_cwd(*cwd);
    }
    events.on_wait_start(*session_id, std::move(project), start.ppid, start.tmux, start.source);
  }
  return {{"ok", true}};
}

json wait_start(SessionEvents& events, const http::Query& query, std::string_view body) {
  WaitStart start;
  start.source = query_value(query, "source").value_or("claude_code");
  // An agent on another machine reached through a forwarded port: its process id and pane mean
  // nothing here.
  if (query_value(query, "remote") != "1") {
    start.ppid = parse_ppid(query_value(query, "ppid"));
    start.tmux =
        focus::tmux::parse(query_value(query, "tmux_socket"), query_value(query, "tmux_pane"));
  }
  return dispatch(events, start, body);
}

json agent_ready(SessionEvents& events, const http::Query& query) {
  std::string source = query_value(query, "source").value_or("");
  if (source.empty()) source = "codex";
  std::optional<std::string> project;
  if (auto cwd = query_value(query, "cwd")) project = project_from_cwd(*cwd);
  events.on_agent_ready(source, std::move(project), parse_ppid(query_value(query, "ppid")));
  return {{"ok", true}};
}

http::Router router(const std::shared_ptr<SessionEvents>& events, std::string token) {
  auth::set_token(std::move(token));
  using http::ServerRequest;
  using http::ServerResponse;
  http::Router r;
  r.get("/health", [](const ServerRequest&) { return ServerResponse::json(health()); });
  r.post(
      "/wait/start",
      [events](const ServerRequest& req) {
        return ServerResponse::json(wait_start(*events, req.query, req.body));
      },
      check);
  r.post(
      "/wait/end",
      [events](const ServerRequest& req) {
        return ServerResponse::json(dispatch(*events, WaitEnd{}, req.body));
      },
      check);
  r.post(
      "/agent/blocked",
      [events](const ServerRequest& req) {
        return ServerResponse::json(dispatch(*events, AgentBlocked{}, req.body));
      },
      check);
  r.post(
      "/agent/ready",
      [events](const ServerRequest& req) {
        return ServerResponse::json(agent_ready(*events, req.query));
      },
      check);
  return r;
}

}  // namespace zoplin::daemon::routes
