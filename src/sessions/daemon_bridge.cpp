// The daemon's event calls, forwarded to the sessions handlers, and its requests to the writer.
#include "sessions/daemon_bridge.hpp"

#include "sessions/event_writer.hpp"
#include "sessions/guarded.hpp"
#include "sessions/handlers.hpp"

namespace zoplin::sessions {

// Splits the daemon's calls along two paths: submit hands the call and its answer callback to a
// writer owned by this object, while wait and agent notifications go to the sessions handlers
// through guarded, under a label for each.
AppSessionEvents::AppSessionEvents(App& app)
    : app_(app), writer_(std::make_unique<EventWriter>(app)) {}

// Defined where event_writer.hpp is included, because destroying the owned writer needs its
// complete type.
AppSessionEvents::~AppSessionEvents() = default;

void AppSessionEvents::submit(daemon::EventCall call, daemon::Answered answered) {
  writer_->submit(std::move(call), std::move(answered));
}

void AppSessionEvents::on_wait_start(const std::string& session_id,
                                     std::optional<std::string> project,
                                     std::optional<focus::ancestry::Lineage> ppid,
                                     std::optional<focus::tmux::TmuxRef> tmux,
                                     const std::string& source) {
  // The lambda borrows the parameters by reference and moves from them, so it must run before this
  // call returns, and at most once.
  guarded("wait/start", [&] {
    sessions::on_wait_start(app_, session_id, std::move(project), std::move(ppid), std::move(tmux),
                            source);
  });
}

void AppSessionEvents::on_wait_end(const std::string& session_id) {
  // The sessions:: qualifier picks the free function; the bare name would find this member
  // instead.
  guarded("wait/end", [&] { sessions::on_wait_end(app_, session_id); });
}

void AppSessionEvents::on_agent_ready(const std::string& source, std::optional<std::string> project,
                                      std::optional<focus::ancestry::Lineage> ppid) {
  guarded("agent/ready",
          [&] { sessions::on_agent_ready(app_, source, std::move(project), std::move(ppid)); });
}

void AppSessionEvents::on_agent_blocked(const std::string& session_id,
                                        std::optional<std::string> message) {
  guarded("agent/blocked", [&] { sessions::on_agent_blocked(app_, session_id, message); });
}

}  // namespace zoplin::sessions
