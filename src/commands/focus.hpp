// Bringing an agent's terminal to the front: the tmux pane first, then the nearest process up the
// parent chain that owns a top-level window, raised through the platform's terminal activator.
// One request is worked on at a time on the blocking pool; a newer request replaces one that is
// still waiting, so repeated clicks never pile up threads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "commands/args.hpp"
#include "context/app.hpp"
#include "focus/ancestry.hpp"
#include "focus/tmux.hpp"

namespace zoplin::commands {

class Dispatcher;

// What a focus request needs, copied out of the session's metadata.
struct FocusRequest {
  std::string session_id;
  std::optional<focus::tmux::TmuxRef> tmux;
  std::optional<focus::ancestry::Lineage> ppid;
};

// The one focus worker's queue, managed state of the App: at most one request runs and one waits.
class FocusQueue {
 public:
  explicit FocusQueue(std::filesystem::path proc_root = "/proc")
      : proc_root_(std::move(proc_root)) {}

  // Queues the request in place of a waiting one; true when no worker runs and the caller must
  // start one.
  bool offer(FocusRequest request);
  // The waiting request for the worker; nothing ends the worker.
  std::optional<FocusRequest> next();

  // The proc file system the parent walk reads.
  const std::filesystem::path& proc_root() const { return proc_root_; }

 private:
  const std::filesystem::path proc_root_;
  std::mutex mutex_;
  bool running_ = false;
  std::optional<FocusRequest> waiting_;
};

struct FocusSessionArgs {
  std::string session_id;
  static Result<FocusSessionArgs> read(const ArgReader& r);
};

// The command: logs "[zoplin][focus] no meta for session={}" or "no ppid/tmux for session={}" and
// does nothing else, or hands the request to the focus worker and returns at once.
void focus_session(App& app, const std::string& session_id);

// The worker's job for one request: the tmux reveal ("tmux pane={} client_pid={}"), then the
// window of the client or, without one, of the first process of the reported lineage that still
// runs; "nothing to raise for session={}" when there is neither. Blocks while tmux runs.
void run_focus_request(App& app, const FocusRequest& request,
                       const std::filesystem::path& proc_root);

// Raises the window of `pid` or of its nearest ancestor that owns one (at most 12 processes, never
// 0 or 1), logging "activate pid={} ok={}" or "no GUI ancestor found from pid={}"; answers whether
// the window became the active one shortly after the request (ok=false for a request taken but
// not followed, as a window manager that only marks the window urgent). Where the session's
// activator knows windows it cannot reach, the first walk that finds none also says so, once a
// run: "tried {method}: {why}". The window calls run on the main thread: from another thread this
// waits for them (a bounded time).
bool focus_gui_ancestor(App& app, std::uint32_t pid,
                        const std::filesystem::path& proc_root = "/proc");

void register_focus_commands(Dispatcher& d);

}  // namespace zoplin::commands
