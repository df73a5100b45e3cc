// The session manager behind the daemon: the daemon's four event calls handed to the sessions
// handlers of one App.
#pragma once

#include "context/app.hpp"
#include "daemon/session_events.hpp"

namespace zoplin::sessions {

// Lives as long as the daemon that calls it; the App outlives both. Each call runs on the
// request's thread, and an exception inside a handler is logged here and goes no further.
class AppSessionEvents final : public daemon::SessionEvents {
 public:
  explicit AppSessionEvents(App& app) : app_(app) {}

  void on_wait_start(const std::string& session_id, std::optional<std::string> project,
                     std::optional<std::uint32_t> ppid, std::optional<focus::tmux::TmuxRef> tmux,
                     const std::string& source) override;
  void on_wait_end(const std::string& session_id) override;
  void on_agent_ready(const std::string& source, std::optional<std::string> project,
                      std::optional<std::uint32_t> ppid) override;
  void on_agent_blocked(const std::string& session_id, std::optional<std::string> message) override;

 private:
  App& app_;
};

}  // namespace zoplin::sessions
