// SessionEvents: what the daemon's routes hand to the session manager, one call per agent event.
// The routes submit each request's call and answer once it has run: ok when its event was stored,
// the failure when it was not.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "focus/ancestry.hpp"
#include "focus/tmux.hpp"
#include "util/result.hpp"

namespace zoplin::daemon {

class SessionEvents;
// One request's call on the events.
using EventCall = std::function<void(SessionEvents&)>;
// Runs once the call has run, with whether what the event writes was stored.
using Answered = std::function<void(const Result<void>& stored)>;

class SessionEvents {
 public:
  virtual ~SessionEvents() = default;
  // Makes `call` on these events and then runs `answered`, calls in the order submitted. By
  // default both run at once on the caller's thread.
  // Taken by value for the overrides, which keep both (the store writer queues them).
  // NOLINTNEXTLINE(performance-unnecessary-value-param)
  virtual void submit(EventCall call, Answered answered) {
    call(*this);
    answered(ok());
  }
  virtual void on_wait_start(const std::string& session_id, std::optional<std::string> project,
                             std::optional<focus::ancestry::Lineage> ppid,
                             std::optional<focus::tmux::TmuxRef> tmux,
                             const std::string& source) = 0;
  virtual void on_wait_end(const std::string& session_id) = 0;
  virtual void on_agent_ready(const std::string& source, std::optional<std::string> project,
                              std::optional<focus::ancestry::Lineage> ppid) = 0;
  virtual void on_agent_blocked(const std::string& session_id,
                                std::optional<std::string> message) = 0;
};

// Stands in until a session manager is registered: the events are accepted and dropped.
class IgnoredSessions final : public SessionEvents {
 public:
  void on_wait_start(const std::string&, std::optional<std::string>,
                     std::optional<focus::ancestry::Lineage>, std::optional<focus::tmux::TmuxRef>,
                     const std::string&) override {}
  void on_wait_end(const std::string&) override {}
  void on_agent_ready(const std::string&, std::optional<std::string>,
                      std::optional<focus::ancestry::Lineage>) override {}
  void on_agent_blocked(const std::string&, std::optional<std::string>) override {}
};

}  // namespace zoplin::daemon
