// SessionEvents: what the daemon's routes hand to the session manager, one call per agent event.
// The calls run synchronously on the request's thread; the reply never depends on them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zoplin::daemon {

// The tmux location as a local agent reported it (query values tmux_socket and tmux_pane), each
// absent when not sent. The session side checks the pair with tmux::parse before keeping it.
struct TmuxValues {
  std::optional<std::string> socket;
  std::optional<std::string> pane;
  bool operator==(const TmuxValues&) const = default;
};

class SessionEvents {
 public:
  virtual ~SessionEvents() = default;
  virtual void on_wait_start(const std::string& session_id, std::optional<std::string> project,
                             std::optional<std::uint32_t> ppid, std::optional<TmuxValues> tmux,
                             const std::string& source) = 0;
  virtual void on_wait_end(const std::string& session_id) = 0;
  virtual void on_agent_ready(const std::string& source, std::optional<std::string> project,
                              std::optional<std::uint32_t> ppid) = 0;
  virtual void on_agent_blocked(const std::string& session_id,
                                std::optional<std::string> message) = 0;
};

// Stands in until a session manager is registered: the events are accepted and dropped.
class IgnoredSessions final : public SessionEvents {
 public:
  void on_wait_start(const std::string&, std::optional<std::string>, std::optional<std::uint32_t>,
                     std::optional<TmuxValues>, const std::string&) override {}
  void on_wait_end(const std::string&) override {}
  void on_agent_ready(const std::string&, std::optional<std::string>,
                      std::optional<std::uint32_t>) override {}
  void on_agent_blocked(const std::string&, std::optional<std::string>) override {}
};

}  // namespace zoplin::daemon
