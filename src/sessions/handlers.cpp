// The four agent-event handlers of the session manager.
#include "sessions/handlers.hpp"

#include <chrono>

#include "daemon/write_errors.hpp"
#include "db/db.hpp"
#include "overlay/events.hpp"
#include "sessions/manager.hpp"
#include "sessions/trigger.hpp"
#include "settings/read.hpp"
#include "settings/store.hpp"
#include "tray/icon.hpp"
#include "util/ids.hpp"
#include "util/log.hpp"
#include "util/text.hpp"
#include "util/time.hpp"
#include "util/unicode.hpp"

namespace zoplin::sessions {
namespace {

// An id or a source as it may appear in a log line: clipped, control characters escaped.
std::string shown(std::string_view value) { return util::log::outside(value, 80); }

// Under the caller's database lock: the session's metadata, and its wait opened (a row and a
// trigger slot) or, for a repeated start, its pending trigger cancelled. True for a new wait;
// `stored` receives the outcome of the row's insert.
bool open_or_restart(db::Conn& conn, SessionManager& manager, const std::string& session_id,
                     std::optional<std::string> project,
                     std::optional<focus::ancestry::Lineage> ppid,
                     std::optional<focus::tmux::TmuxRef> tmux, const std::string& source,
                     Result<void>& stored) {
  // The mutex stays held until the return, so no other thread sees the new metadata without the
  // wait, or a wait missing from either index. The caller's database lock was taken first, which
  // is the order the manager asks for.
  auto inner = manager.lock();
  // `project` is copied here because the wait takes it further down; the pane and the process are
  // moved, this being their last use.
  remember_meta(*inner, session_id, SessionMeta{project, std::move(tmux), std::move(ppid)},
                manager.mono_now());
  if (auto it = inner->open_waits.find(session_id); it != inner->open_waits.end()) {
    // The countdown restarts once the locks are released; id, start and flags stay.
    it->second.trigger->cancel();
    // A restart that names no project keeps the wait's earlier one, although the metadata above
    // was just replaced without it: after starts with "web" and then with none, the wait still
    // ends as "web".
    if (project) it->second.project = std::move(project);
    return false;
  }
  const auto& clock = manager.clock();
  std::string wait_id = util::ids::next_wait_id(clock);
  // A failed insert does not stop the wait from opening in memory, so its countdown and its end
  // still work; the failure travels in `stored` to the second half, which reports it.
  stored =
      conn.execute("INSERT INTO waits (id, session_id, source, started_at) VALUES (?1, ?2, ?3, ?4)",
                   wait_id, session_id, source, util::rfc3339_utc(clock.now()));
  WaitSession wait;
  wait.wait_id = std::move(wait_id);
  wait.project = std::move(project);
  // The row's start is wall-clock time, while this one is monotonic, so a clock adjustment during
  // the wait does not distort the length recorded at its end.
  wait.started = manager.mono_now();
  wait.trigger = manager.make_trigger_slot();
  // Added before the cap is applied, so the count includes the new wait; passing `session_id`
  // keeps the cap from dropping the wait just opened.
  add_open_wait(*inner, session_id, std::move(wait));
  cap_open_waits(*inner, session_id);
  return true;
}

// The outcome of a statement inside a transaction: a failed commit stored nothing either.
Result<void> stored_with(const Result<void>& statement, const Result<void>& commit) {
  // The statement's own error wins over the commit's: a failed insert followed by a good commit is
  // still a failure, and a good insert takes whatever the commit gave.
  return statement ? commit : statement;
}

// The first half under the database lock, the second without it: for one event on its own.
template <class Record>
void handle_alone(App& app, Record&& record) {
  // Declared outside the block so that it outlives the connection: the second half may take the
  // session mutex or emit, and must run with the database lock released. No transaction is opened
  // here, so `ok()` stands in for the commit's outcome.
  AfterCommit after;
  {
    auto conn = app.db().conn();
    after = record(*conn);
  }
  (void)after(ok());
}

}  // namespace

// Reads both settings and opens the wait while the connection is at hand, then returns a closure
// that needs no connection. The closure owns copies of the id and the results, since the caller's
// arguments may be gone when it runs after the batch.
AfterCommit record_wait_start(App& app, db::Conn& conn, const std::string& session_id,
                              std::optional<std::string> project,
                              std::optional<focus::ancestry::Lineage> ppid,
                              std::optional<focus::tmux::TmuxRef> tmux, const std::string& source) {
  auto& manager = app.session_manager();
  const bool enabled = settings::source_enabled(conn, source);
  if (!enabled) {
    // For a disabled source neither the metadata nor a wait is touched, and the answer is ok
    // whatever the commit did, because there was nothing to store.
    return [session_id, source](const Result<void>&) -> Result<void> {
      util::log::infof("session", "wait/start ignored (source '{}' disabled) session={}",
                       shown(source), shown(session_id));
      return ok();
    };
  }
  Result<void> stored = ok();
  const bool is_new = open_or_restart(conn, manager, session_id, std::move(project),
                                      std::move(ppid), std::move(tmux), source, stored);
  const std::uint64_t delay = settings::trigger_delay_sec(conn);
  return [&app, &manager, session_id, is_new, delay,
          stored](const Result<void>& commit) -> Result<void> {
    // A repeated start wrote no row, so a failed commit is not its failure and is not noted as
    // one.
    Result<void> outcome = is_new ? stored_with(stored, commit) : ok();
    if (is_new) daemon::note_write(outcome, "a wait start");
    {
      // Arming only sets a timer; the decision runs later, on a runtime thread, without this
      // lock. A wait that ended meanwhile gets no trigger; of two racing starts the later arm wins.
      auto inner = manager.lock();
      // The wait is looked up again instead of being kept from the first half. In a batch holding
      // a start and then an end of one session, both first halves run before either second half,
      // so the start finds no wait here and arms nothing.
      if (auto it = inner->open_waits.find(session_id); it != inner->open_waits.end())
        it->second.trigger->arm(std::chrono::seconds(delay), "trigger",
                                [&app, session_id] { fire_trigger(app, session_id); });
    }
    util::log::infof("session", "wait/start session={} new={} delay={}s", shown(session_id), is_new,
                     delay);
    return outcome;
  };
}

AfterCommit record_wait_end(App& app, db::Conn& conn, const std::string& session_id) {
  auto& manager = app.session_manager();
  bool found = false;
  bool notify = false;
  std::optional<std::string> project;
  Result<void> stored = ok();
  {
    auto inner = manager.lock();
    if (auto it = inner->open_waits.find(session_id); it != inner->open_waits.end()) {
      found = true;
      WaitSession& wait = it->second;
      // Cancelled under the mutex before the wait is closed, so no pending countdown outlives it.
      wait.trigger->cancel();
      // The cast drops the fraction: a wait of 2.9995 s is recorded as 2999 ms.
      auto elapsed =
          std::chrono::duration_cast<std::chrono::milliseconds>(manager.mono_now() - wait.started);
      // Matched by the wait's own id, since one session can leave many rows over time.
      stored = conn.execute("UPDATE waits SET ended_at = ?1, duration_ms = ?2 WHERE id = ?3",
                            util::rfc3339_utc(manager.clock().now()),
                            static_cast<std::int64_t>(elapsed.count()), wait.wait_id);
      if (inner->overlay_owner == session_id) inner->overlay_owner.reset();
      // Both flags and the project must be taken before the erase below, which destroys the wait
      // that `wait` refers to. A wait that ended before its trigger fired, or whose trigger was
      // suppressed, ends silently.
      notify = wait.triggered && !wait.dnd_suppressed;
      project = std::move(wait.project);
      erase_open_wait(*inner, it);  // its trigger slot goes with it, under the mutex
    }
  }
  return [&app, session_id, found, notify, project,
          stored](const Result<void>& commit) -> Result<void> {
    // A second end for the same session also lands here, as the first one removed the wait.
    if (!found) {
      util::log::infof("session", "wait/end unknown session={} (no-op)", shown(session_id));
      return ok();
    }
    Result<void> outcome = stored_with(stored, commit);
    daemon::note_write(outcome, "a wait end");
    if (!notify) {
      util::log::infof("session", "wait/end session={} (finalized, no notify)", shown(session_id));
      return outcome;
    }
    util::log::infof("session", "wait/end session={} (triggered → wait:ended)", shown(session_id));
    // Reached even when the write failed: the user is still told, while `outcome` carries the
    // failure back. The tray changes only if `emit_overlay` returns true.
    if (overlay::emit_overlay(app, "wait:ended", overlay::wait_ended_payload(session_id, project),
                              true))
      tray::set_tray_icon(app, tray::TrayIcon::ready);
    return outcome;
  };
}

// The connection serves only to read the switch. Nothing is written, so the second half ignores
// the commit and does the session work itself, under the mutex alone.
AfterCommit record_agent_ready(App& app, db::Conn& conn, const std::string& source,
                               std::optional<std::string> project,
                               std::optional<focus::ancestry::Lineage> ppid) {
  const bool enabled = settings::source_enabled(conn, source);
  return [&app, source, project = std::move(project), ppid = std::move(ppid),
          enabled](const Result<void>&) -> Result<void> {
    if (!enabled) {
      util::log::infof("session", "agent/ready ignored (source '{}' disabled)", shown(source));
      return ok();
    }
    // Source "codex" with parent pid 4312 gives "codex-4312"; without a parent it gives "codex-0",
    // which such calls of one source then share.
    std::string session_id = fmt::format("{}-{}", source, ppid ? ppid->pid : 0);
    {
      auto& manager = app.session_manager();
      // This scope ends before the emit below, because the manager's mutex must not be held while
      // emitting.
      auto inner = manager.lock();
      remember_meta(*inner, session_id, SessionMeta{project, std::nullopt, ppid},
                    manager.mono_now());
    }
    std::string label = project ? *project : util::text::capitalize(source);
    util::log::infof("session", "agent/ready source={} session={}", shown(source),
                     shown(session_id));
    if (overlay::emit_overlay(app, "wait:ended", overlay::wait_ended_payload(session_id, label),
                              true))
      tray::set_tray_icon(app, tray::TrayIcon::ready);
    return ok();
  };
}

AfterCommit record_agent_blocked(App& app, db::Conn& conn, const std::string& session_id,
                                 const std::optional<std::string>& message) {
  auto& manager = app.session_manager();
  bool alert = false;
  // Empty means there was no open wait and so no statement, which is answered ok; a value is the
  // outcome of the update.
  std::optional<Result<void>> stored;
  const bool alerts_on = settings::blocked_alerts_enabled(conn);
  {
    auto inner = manager.lock();
    if (auto it = inner->open_waits.find(session_id); it != inner->open_waits.end()) {
      // The mark is written even when alerts are off; the setting decides only whether the overlay
      // hears of it.
      stored = conn.execute("UPDATE waits SET blocked = 1 WHERE id = ?1", it->second.wait_id);
      alert = alerts_on;
    }
  }
  return [&app, &manager, session_id, message, alert,
          stored](const Result<void>& commit) -> Result<void> {
    Result<void> outcome = stored ? stored_with(*stored, commit) : ok();
    if (stored) daemon::note_write(outcome, "a blocked mark");
    if (!alert) {
      util::log::infof("session", "agent/blocked session={} (suppressed: toggle off or unknown)",
                       shown(session_id));
      return outcome;
    }
    util::log::infof("session", "agent/blocked session={} → agent:blocked", shown(session_id));
    // `session_meta` locks the manager's mutex itself, so it can be called only now that the first
    // half has released it. The metadata may have been dropped meanwhile, and the alert then goes
    // out without a project.
    auto meta = manager.session_meta(session_id);
    std::optional<std::string> project = meta ? meta->project : std::nullopt;
    (void)overlay::emit_overlay(app, "agent:blocked",
                                overlay::agent_blocked_payload(session_id, project, message), true);
    return outcome;
  };
}

void on_wait_start(App& app, const std::string& session_id, std::optional<std::string> project,
                   std::optional<focus::ancestry::Lineage> ppid,
                   std::optional<focus::tmux::TmuxRef> tmux, const std::string& source) {
  // Moving out of the captured arguments is sound because `handle_alone` calls the record half
  // exactly once.
  handle_alone(app, [&](db::Conn& conn) {
    return record_wait_start(app, conn, session_id, std::move(project), std::move(ppid),
                             std::move(tmux), source);
  });
}

void on_wait_end(App& app, const std::string& session_id) {
  handle_alone(app, [&](db::Conn& conn) { return record_wait_end(app, conn, session_id); });
}

void on_agent_ready(App& app, const std::string& source, std::optional<std::string> project,
                    std::optional<focus::ancestry::Lineage> ppid) {
  handle_alone(app, [&](db::Conn& conn) {
    return record_agent_ready(app, conn, source, std::move(project), std::move(ppid));
  });
}

void on_agent_blocked(App& app, const std::string& session_id,
                      const std::optional<std::string>& message) {
  // The message is passed by reference, but the returned half keeps its own copy.
  handle_alone(
      app, [&](db::Conn& conn) { return record_agent_blocked(app, conn, session_id, message); });
}

}  // namespace zoplin::sessions
