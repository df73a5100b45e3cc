// Bringing an agent's terminal to the front: the tmux pane first, then the nearest process up the
// parent chain that owns a top-level window, raised through the session's terminal activator.
// One request is worked on at a time on the blocking pool; a newer request replaces one that is
// still waiting, so repeated clicks never pile up threads. A compositor's socket or the session bus
// is asked on that worker, never on the main thread; only the X server's requests (EWMH, through
// the toolkit's display) are posted to the main thread. The lookup, the request and the check
// that the window came up share one deadline per Go.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "context/app.hpp"
#include "focus/ancestry.hpp"
#include "focus/tmux.hpp"

namespace zoplin::focus {

// The whole of one Go: the window lookup, the activation and the check that it came up. A window
// manager answers within a few frames; one that has not raised the window by then took the
// request without raising it (it may only have marked it urgent).
inline constexpr std::chrono::milliseconds kGoBudget{1000};

// Where the walk reads processes, and how long one Go may take.
struct RaiseOptions {
  std::filesystem::path proc_root = "/proc";
  std::chrono::milliseconds budget = kGoBudget;
};

// What a focus request needs, copied out of the session's metadata.
struct FocusRequest {
  std::string session_id;
  std::optional<tmux::TmuxRef> tmux;
  std::optional<ancestry::Lineage> ppid;
};

// The one focus worker's queue, feature state of the App: at most one request runs and one waits.
class FocusQueue {
 public:
  explicit FocusQueue(RaiseOptions options = {}) : options_(std::move(options)) {}

  // Queues the request in place of a waiting one; true when no worker runs and the caller must
  // start one.
  bool offer(FocusRequest request);
  // The waiting request for the worker; nothing ends the worker.
  std::optional<FocusRequest> next();

  const RaiseOptions& options() const { return options_; }

 private:
  const RaiseOptions options_;
  std::mutex mutex_;
  bool running_ = false;
  std::optional<FocusRequest> waiting_;
};

// Go for a session: logs "[zoplin][focus] no meta for session={}" or "no ppid/tmux for
// session={}" and does nothing else, or hands the request to the focus worker and returns at once.
void focus_session(App& app, const std::string& session_id);

// The worker's job for one request: the tmux reveal ("tmux pane={} client_pid={}"), then the
// window of the client or, without one, of the first process of the reported lineage that still
// runs; "nothing to raise for session={}" when there is neither. Blocks while tmux runs.
void run_focus_request(App& app, const FocusRequest& request, const RaiseOptions& options);

// Raises the window of `pid` or of its nearest ancestor that owns one (at most 12 processes, never
// 0 or 1), logging "activate pid={} ok={}" or "no GUI ancestor found from pid={}"; answers whether
// the window became the active one within the budget (ok=false for a request taken but not
// followed, as a window manager that only marks the window urgent). Where the session's activator
// knows windows it cannot reach, the first walk that finds none also says so, once a run: "tried
// {method}: {why}". An activator of the display runs on the main thread (waited for from another
// thread, never past the deadline); any other runs on the calling thread.
bool focus_gui_ancestor(App& app, std::uint32_t pid, const RaiseOptions& options = {});

}  // namespace zoplin::focus
