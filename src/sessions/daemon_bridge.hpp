// The session manager behind the daemon: the daemon's four event calls handed to the sessions
// handlers of one App.
#pragma once

#include <memory>

#include "context/app.hpp"
#include "daemon/session_events.hpp"

namespace zoplin::sessions {

class EventWriter;

// Lives as long as the daemon that calls it; the App outlives both. A direct call runs on the
// caller's thread; the daemon's requests, submitted, run on the store writer (EventWriter). An
// exception inside a handler is logged and goes no further.
class AppSessionEvents final : public daemon::SessionEvents {
 public:
  explicit AppSessionEvents(App& app);
  ~AppSessionEvents() override;

  void submit(daemon::EventCall call, daemon::Answered answered) override;

  void on_wait_start(const std::string& session_id, std::optional<std::string> project,
                     std::optional<focus::ancestry::Lineage> ppid,
                     std::optional<focus::tmux::TmuxRef> tmux, const std::string& source) override;
  void on_wait_end(const std::string& session_id) override;
  void on_agent_ready(const std::string& source, std::optional<std::string> project,
                      std::optional<focus::ancestry::Lineage> ppid) override;
  void on_agent_blocked(const std::string& session_id, std::optional<std::string> message) override;

 private:
  App& app_;
  std::unique_ptr<EventWriter> writer_;
};

}  // namespace zoplin::sessions
