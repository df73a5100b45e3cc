// The four agent-event handlers of the session manager.
#include "sessions/handlers.hpp"

#include <cctype>
#include <chrono>

#include "db/db.hpp"
#include "overlay/events.hpp"
#include "overlay/tray_icon.hpp"
#include "sessions/manager.hpp"
#include "sessions/trigger.hpp"
#include "settings/store.hpp"
#include "util/ids.hpp"
#include "util/log.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace zoplin::sessions {
namespace {

// "codex" gives "Codex", "claude_code" "Claude_code"; only the first byte changes.
std::string capitalised(const std::string& source) {
  std::string label = source;
  if (!label.empty())
    label[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(label[0])));
  return label;
}

// Blocked alerts are on when the switch cannot be read, else exactly when its stored text, trimmed
// of white space (quotes stay), is true.
bool blocked_alerts_on(db::Conn& conn) {
  auto raw = db::read_text(conn, "SELECT value FROM settings WHERE key = 'blocked_alerts_enabled'");
  return !raw || util::text::trim(*raw) == "true";
}

// Under the caller's database lock: the session's metadata, and its wait opened (a row and a
// trigger slot) or, for a repeated start, its pending trigger cancelled. True for a new wait.
bool record_start(db::Conn& conn, SessionManager& manager, const std::string& session_id,
                  std::optional<std::string> project, std::optional<std::uint32_t> ppid,
                  std::optional<focus::tmux::TmuxRef> tmux, const std::string& source) {
  auto inner = manager.lock();
  inner->metas[session_id] = SessionMeta{project, std::move(tmux), ppid};
  if (auto it = inner->open_waits.find(session_id); it != inner->open_waits.end()) {
    // The countdown restarts once the locks are released; id, start and flags stay.
    it->second.trigger->cancel();
    if (project) it->second.project = std::move(project);
    return false;
  }
  const auto& clock = manager.clock();
  std::string wait_id = util::ids::next_wait_id(clock);
  (void)conn.execute(
      "INSERT INTO waits (id, session_id, source, started_at) VALUES (?1, ?2, ?3, ?4)", wait_id,
      session_id, source, util::rfc3339_utc(clock.now()));
  WaitSession wait;
  wait.wait_id = std::move(wait_id);
  wait.project = std::move(project);
  wait.started = manager.mono_now();
  wait.trigger = manager.make_trigger_slot();
  inner->open_waits.emplace(session_id, std::move(wait));
  return true;
}

}  // namespace

void on_wait_start(App& app, const std::string& session_id, std::optional<std::string> project,
                   std::optional<std::uint32_t> ppid, std::optional<focus::tmux::TmuxRef> tmux,
                   const std::string& source) {
  auto& manager = app.state<SessionManager>();
  bool enabled = false;
  bool is_new = false;
  std::uint64_t delay = kDefaultTriggerDelaySec;
  {
    auto conn = app.state<db::Db>().conn();
    enabled = settings::source_enabled(*conn, source);
    if (enabled) {
      is_new = record_start(*conn, manager, session_id, std::move(project), ppid, std::move(tmux),
                            source);
      delay = read_trigger_delay(*conn);
    }
  }
  if (!enabled) {
    util::log::infof("session", "wait/start ignored (source '{}' disabled) session={}", source,
                     session_id);
    return;
  }
  {
    // Arming only sets a timer; the decision runs later, on a runtime thread, without this lock.
    // A wait that ended meanwhile gets no trigger; of two racing starts the later arm wins.
    auto inner = manager.lock();
    if (auto it = inner->open_waits.find(session_id); it != inner->open_waits.end())
      it->second.trigger->arm(std::chrono::seconds(delay), "trigger",
                              [&app, session_id] { fire_trigger(app, session_id); });
  }
  util::log::infof("session", "wait/start session={} new={} delay={}s", session_id, is_new, delay);
}

void on_wait_end(App& app, const std::string& session_id) {
  auto& manager = app.state<SessionManager>();
  bool found = false;
  bool notify = false;
  std::optional<std::string> project;
  {
    auto conn = app.state<db::Db>().conn();
    auto inner = manager.lock();
    if (auto it = inner->open_waits.find(session_id); it != inner->open_waits.end()) {
      found = true;
      WaitSession& wait = it->second;
      wait.trigger->cancel();
      auto elapsed =
          std::chrono::duration_cast<std::chrono::milliseconds>(manager.mono_now() - wait.started);
      (void)conn->execute("UPDATE waits SET ended_at = ?1, duration_ms = ?2 WHERE id = ?3",
                          util::rfc3339_utc(manager.clock().now()),
                          static_cast<std::int64_t>(elapsed.count()), wait.wait_id);
      if (inner->overlay_owner == session_id) inner->overlay_owner.reset();
      notify = wait.triggered && !wait.dnd_suppressed;
      project = std::move(wait.project);
      inner->open_waits.erase(it);  // its trigger slot goes with it, under the mutex
    }
  }
  if (!found) {
    util::log::infof("session", "wait/end unknown session={} (no-op)", session_id);
    return;
  }
  if (!notify) {
    util::log::infof("session", "wait/end session={} (finalized, no notify)", session_id);
    return;
  }
  util::log::infof("session", "wait/end session={} (triggered → wait:ended)", session_id);
  if (overlay::emit_overlay(app, "wait:ended", overlay::wait_ended_payload(session_id, project),
                            true))
    overlay::set_tray_state(app, "ready");
}

void on_agent_ready(App& app, const std::string& source, std::optional<std::string> project,
                    std::optional<std::uint32_t> ppid) {
  bool enabled = false;
  {
    auto conn = app.state<db::Db>().conn();
    enabled = settings::source_enabled(*conn, source);
  }
  if (!enabled) {
    util::log::infof("session", "agent/ready ignored (source '{}' disabled)", source);
    return;
  }
  std::string session_id = fmt::format("{}-{}", source, ppid.value_or(0));
  {
    auto inner = app.state<SessionManager>().lock();
    inner->metas[session_id] = SessionMeta{project, std::nullopt, ppid};
  }
  std::string label = project ? *project : capitalised(source);
  util::log::infof("session", "agent/ready source={} session={}", source, session_id);
  if (overlay::emit_overlay(app, "wait:ended", overlay::wait_ended_payload(session_id, label),
                            true))
    overlay::set_tray_state(app, "ready");
}

void on_agent_blocked(App& app, const std::string& session_id,
                      const std::optional<std::string>& message) {
  auto& manager = app.state<SessionManager>();
  bool alert = false;
  {
    auto conn = app.state<db::Db>().conn();
    const bool alerts_on = blocked_alerts_on(*conn);
    auto inner = manager.lock();
    if (auto it = inner->open_waits.find(session_id); it != inner->open_waits.end()) {
      (void)conn->execute("UPDATE waits SET blocked = 1 WHERE id = ?1", it->second.wait_id);
      alert = alerts_on;
    }
  }
  if (!alert) {
    util::log::infof("session", "agent/blocked session={} (suppressed: toggle off or unknown)",
                     session_id);
    return;
  }
  util::log::infof("session", "agent/blocked session={} → agent:blocked", session_id);
  auto meta = manager.session_meta(session_id);
  std::optional<std::string> project = meta ? meta->project : std::nullopt;
  (void)overlay::emit_overlay(app, "agent:blocked",
                              overlay::agent_blocked_payload(session_id, project, message), true);
}

}  // namespace zoplin::sessions
