// SessionEvents: what the daemon's routes hand to the session manager, one call per agent event.
// The calls run synchronously on the request's thread; the reply never depends on them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "focus/tmux.hpp"

namespace zoplin::daemon {

class SessionEvents {
 public:
  virtual ~SessionEvents() = default;
  virtual void on_wait_start(const std::string& session_id, std::optional<std::string> project,
                             std::optional<std::uint32_t> ppid,
                             std::optional<focus::tmux::TmuxRef> tmux,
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
                     std::optional<focus::tmux::TmuxRef>, const std::string&) override {}
  void on_wait_end(const std::string&) override {}
  void on_agent_ready(const std::string&, std::optional<std::string>,
                      std::optional<std::uint32_t>) override {}
  void on_agent_blocked(const std::string&, std::optional<std::string>) override {}
};

}  // namespace zoplin::daemon
