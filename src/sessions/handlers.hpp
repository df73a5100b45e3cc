// The agents' events as the session manager handles them: a wait starts (a row and a delayed
// trigger), a wait ends (the row closed and, when the wait reached the overlay, "wait:ended"), an
// agent reports itself ready without a wait, or blocked on the user. The daemon's events reach
// them through the store writer (sessions/event_writer.hpp), a batch in one transaction; each
// takes the database lock, then the session mutex inside it, and once the lock is released arms
// a trigger's timer (under the session mutex alone), logs its last line or emits.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "context/app.hpp"
#include "db/sqlite.hpp"
#include "focus/ancestry.hpp"
#include "focus/tmux.hpp"
#include "util/result.hpp"

namespace zoplin::sessions {

// Each handler in two halves, for a caller that holds the database lock, possibly over several
// events in one transaction: record_* does the store and session work under that lock (taking the
// session mutex inside it) and returns the rest, which the caller runs once the lock is released
// with the outcome of the transaction's commit (a failed commit is noted as a failed write), and
// which returns whether the event's own writes are stored (ok for an event that writes nothing).
using AfterCommit = std::function<Result<void>(const Result<void>& commit)>;

AfterCommit record_wait_start(App& app, db::Conn& conn, const std::string& session_id,
                              std::optional<std::string> project,
                              std::optional<focus::ancestry::Lineage> ppid,
                              std::optional<focus::tmux::TmuxRef> tmux, const std::string& source);
AfterCommit record_wait_end(App& app, db::Conn& conn, const std::string& session_id);
AfterCommit record_agent_ready(App& app, db::Conn& conn, const std::string& source,
                               std::optional<std::string> project,
                               std::optional<focus::ancestry::Lineage> ppid);
AfterCommit record_agent_blocked(App& app, db::Conn& conn, const std::string& session_id,
                                 const std::optional<std::string>& message);

// The handlers for one event on its own: the database lock, then the session mutex, as above.

// Opens a wait for the session, or restarts the countdown of its open one, unless the source is
// switched off. The session's metadata becomes exactly this call's project, pane and process.
void on_wait_start(App& app, const std::string& session_id, std::optional<std::string> project,
                   std::optional<focus::ancestry::Lineage> ppid,
                   std::optional<focus::tmux::TmuxRef> tmux, const std::string& source);

// Closes the session's open wait: cancels its trigger, records its end and length, releases the
// overlay if the session held it and, for a wait that reached the overlay and was not suppressed,
// emits "wait:ended" and sets the tray "ready".
void on_wait_end(App& app, const std::string& session_id);

// An agent that finished without a wait (the Codex notify hook): "wait:ended" for the session
// "{source}-{ppid}", labelled by the project or the capitalised source.
void on_agent_ready(App& app, const std::string& source, std::optional<std::string> project,
                    std::optional<focus::ancestry::Lineage> ppid);

// Marks the session's open wait blocked and, when blocked alerts are on, emits "agent:blocked".
// Without an open wait nothing happens.
void on_agent_blocked(App& app, const std::string& session_id,
                      const std::optional<std::string>& message);

}  // namespace zoplin::sessions
