// The daemon's event calls, forwarded to the sessions handlers.
#include "sessions/daemon_bridge.hpp"

#include <exception>

#include "sessions/handlers.hpp"
#include "util/log.hpp"

namespace zoplin::sessions {
namespace {

template <class F>
void guarded(std::string_view what, F&& handle) {
  try {
    handle();
  } catch (const std::exception& e) {
    util::log::infof("session", "{} failed: {}", what, e.what());
  } catch (...) {
    util::log::infof("session", "{} failed", what);
  }
}

}  // namespace

void AppSessionEvents::on_wait_start(const std::string& session_id,
                                     std::optional<std::string> project,
                                     std::optional<std::uint32_t> ppid,
                                     std::optional<focus::tmux::TmuxRef> tmux,
                                     const std::string& source) {
  guarded("wait/start", [&] {
    sessions::on_wait_start(app_, session_id, std::move(project), ppid, std::move(tmux), source);
  });
}

void AppSessionEvents::on_wait_end(const std::string& session_id) {
  guarded("wait/end", [&] { sessions::on_wait_end(app_, session_id); });
}

void AppSessionEvents::on_agent_ready(const std::string& source, std::optional<std::string> project,
                                      std::optional<std::uint32_t> ppid) {
  guarded("agent/ready", [&] { sessions::on_agent_ready(app_, source, std::move(project), ppid); });
}

void AppSessionEvents::on_agent_blocked(const std::string& session_id,
                                        std::optional<std::string> message) {
  guarded("agent/blocked", [&] { sessions::on_agent_blocked(app_, session_id, message); });
}

}  // namespace zoplin::sessions
