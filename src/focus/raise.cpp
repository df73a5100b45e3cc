// The focus worker: the walk, the window lookup and request on the thread they belong to, and the
// check that the window came up, all within one deadline.
#include "focus/raise.hpp"

#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <vector>

#include "platform/terminal_activator.hpp"
#include "runtime/runtime.hpp"
#include "runtime/sleeper.hpp"
#include "sessions/manager.hpp"
#include "util/log.hpp"

namespace zoplin::focus {

// Said once a run: the session's windows that no method can reach (native Wayland windows under
// a compositor without a way to raise another program's window).
struct UnreachableNotice {
  std::once_flag said;
};

namespace {

using Clock = std::chrono::steady_clock;
using platform::Deadline;
using platform::TerminalActivator;

constexpr std::chrono::milliseconds kActiveCheckPause{25};

// The window found and whether the window manager took the request.
struct Requested {
  platform::FoundWindow found;
  bool taken = false;
};

// What `work` answered, run where the activator's calls belong: on the calling thread for one that
// asks another process, on the main thread for one of the display. Nothing when the main loop did
// not run it before the deadline; a task the loop reaches after the deadline does nothing, so a
// Go given up raises nothing later. `work` owns what it uses: it may outlive the wait.
template <class T>
std::optional<T> on_its_thread(App& app, const TerminalActivator& activator, Deadline deadline,
                               std::function<T()> work) {
  auto& main = *app.platform().main_thread;
  if (!activator.on_display() || main.on_main_thread()) return work();
  auto done = std::make_shared<std::promise<std::optional<T>>>();
  auto answer = done->get_future();
  const bool posted = main.post_main([done, deadline, work = std::move(work)] {
    if (Clock::now() >= deadline) {
      done->set_value(std::nullopt);
      return;
    }
    try {
      done->set_value(work());
    } catch (...) {
      done->set_exception(std::current_exception());
      throw;  // logged by the post's barrier
    }
  });
  if (!posted || answer.wait_until(deadline) != std::future_status::ready) return std::nullopt;
  try {
    return answer.get();
  } catch (...) {
    return std::nullopt;  // the work threw, or the loop ended with the task still queued
  }
}

// Whether the window became the active one before the deadline; asked again between pauses, on
// the activator's thread, which is not held while the window manager works.
bool became_active(App& app, TerminalActivator& activator, platform::WindowId window,
                   Deadline deadline) {
  // Counted as well as timed: a sleeper that does not sleep (a test's) still ends the check.
  const auto checks = (deadline - Clock::now()) / kActiveCheckPause + 1;
  for (std::int64_t check = 0; check < checks; ++check) {
    if (check > 0) {
      if (Clock::now() + kActiveCheckPause >= deadline) return false;
      app.sleeper().sleep_for(kActiveCheckPause);
    }
    auto active = on_its_thread<bool>(app, activator, deadline, [&activator, window, deadline] {
      return activator.is_active(window, deadline);
    });
    if (!active) return false;
    if (*active) return true;
  }
  return false;
}

void log_no_ancestor(App& app, const TerminalActivator& activator, std::uint32_t from) {
  util::log::infof("focus", "no GUI ancestor found from pid={}", from);
  auto why = activator.unreachable();
  if (!why) return;
  auto notice = app.state<UnreachableNotice>();
  std::call_once(notice->said,
                 [&] { util::log::infof("focus", "tried {}: {}", activator.method(), *why); });
}

std::vector<platform::Candidate> candidates(const std::vector<ancestry::Step>& chain) {
  std::vector<platform::Candidate> out;
  out.reserve(chain.size());
  for (const auto& step : chain) out.push_back({step.pid, step.window_hint});
  return out;
}

// Works through the queue until it is empty; a request that throws is logged and the next one
// still runs, so the queue never stays marked busy.
void drain(App& app, const std::shared_ptr<FocusQueue>& queue) {
  while (auto request = queue->next()) {
    try {
      run_focus_request(app, *request, queue->options());
    } catch (const std::exception& e) {
      util::log::infof("focus", "request for session={} failed: {}",
                       util::log::outside(request->session_id), e.what());
    } catch (...) {
      util::log::infof("focus", "request for session={} failed",
                       util::log::outside(request->session_id));
    }
  }
}

}  // namespace

bool FocusQueue::offer(FocusRequest request) {
  std::lock_guard guard(mutex_);
  waiting_ = std::move(request);
  if (running_) return false;
  running_ = true;
  return true;
}

std::optional<FocusRequest> FocusQueue::next() {
  std::lock_guard guard(mutex_);
  if (!waiting_) {
    running_ = false;
    return std::nullopt;
  }
  std::optional<FocusRequest> request = std::move(waiting_);
  waiting_.reset();
  return request;
}

bool focus_gui_ancestor(App& app, std::uint32_t pid, const RaiseOptions& options) {
  const Deadline deadline = Clock::now() + options.budget;
  const auto chain = candidates(ancestry::walk(options.proc_root, pid));
  auto* activator = app.platform().terminal_activator.get();
  if (activator == nullptr) {
    util::log::infof("focus", "no GUI ancestor found from pid={}", pid);
    return false;
  }
  if (chain.empty()) {
    log_no_ancestor(app, *activator, pid);
    return false;
  }
  // The window an earlier way found and could not activate, when a later way finds none: the
  // outcome is that window's, not "no GUI ancestor".
  std::optional<std::uint32_t> found_before;
  for (TerminalActivator* method = activator; method != nullptr;) {
    TerminalActivator* next = method->fallback();
    // A way that has another behind it leaves that one half of the time still left.
    const Deadline lookup_until = next ? Clock::now() + (deadline - Clock::now()) / 2 : deadline;
    auto requested = on_its_thread<Result<std::optional<Requested>>>(
        app, *method, deadline,
        [method, chain, lookup_until, deadline]() -> Result<std::optional<Requested>> {
          TRY_ASSIGN(auto found, method->first_window(chain, lookup_until));
          if (!found) return std::optional<Requested>();
          const bool taken = method->activate(found->window, deadline);
          return std::optional<Requested>(Requested{*found, taken});
        });
    if (requested && !*requested && next != nullptr) {
      util::log::infof("focus", "{} found no windows ({}): trying {}", method->method(),
                       requested->error(), next->method());
      method = next;
      continue;
    }
    if (!requested || !*requested || !**requested) {
      if (found_before) {
        util::log::infof("focus", "activate pid={} ok=false", *found_before);
        return false;
      }
      // Nothing found in time (the main loop did not come round, or the way of finding failed)
      // is no window found.
      log_no_ancestor(app, *method, pid);
      return false;
    }
    const Requested& r = ***requested;
    if (!r.taken && next != nullptr) {
      // The request itself failed (a refused script, no answer): the way behind may still raise
      // an X11 window, in the time left.
      util::log::infof("focus", "{} could not activate the window of pid={}: trying {}",
                       method->method(), r.found.pid, next->method());
      found_before = r.found.pid;
      method = next;
      continue;
    }
    const bool ok = r.taken && became_active(app, *method, r.found.window, deadline);
    util::log::infof("focus", "activate pid={} ok={}", r.found.pid, ok);
    return ok;
  }
  return false;
}

void run_focus_request(App& app, const FocusRequest& request, const RaiseOptions& options) {
  if (request.tmux) {
    auto client = tmux::reveal(*request.tmux);
    util::log::infof("focus", "tmux pane={} client_pid={}", request.tmux->pane,
                     client ? std::to_string(*client) : std::string("none"));
    if (client) {
      focus_gui_ancestor(app, *client, options);
      return;
    }
  }
  if (request.ppid) {
    // The reported process is often the hook's shell, gone by now: the walk starts at the first
    // process of its lineage that is still the one the hook ran under.
    auto from = ancestry::first_running(options.proc_root, *request.ppid);
    if (!from) {
      util::log::infof("focus", "no GUI ancestor found from pid={}", request.ppid->pid);
      return;
    }
    focus_gui_ancestor(app, *from, options);
    return;
  }
  util::log::infof("focus", "nothing to raise for session={}",
                   util::log::outside(request.session_id));
}

void focus_session(App& app, const std::string& session_id) {
  auto sessions = app.try_session_manager();
  auto meta = sessions ? sessions->session_meta(session_id) : std::nullopt;
  if (!meta) {
    util::log::infof("focus", "no meta for session={}", util::log::outside(session_id));
    return;
  }
  if (!meta->tmux && !meta->ppid) {
    util::log::infof("focus", "no ppid/tmux for session={}", util::log::outside(session_id));
    return;
  }
  auto queue = app.state<FocusQueue>();
  if (!queue->offer({session_id, meta->tmux, meta->ppid})) return;
  auto runtime = app.try_runtime();
  if (!runtime) {
    util::log::infof("focus", "runtime not running: session={} not raised",
                     util::log::outside(session_id));
    while (queue->next()) {
    }
    return;
  }
  runtime->spawn_blocking("focus", [&app, queue] { drain(app, queue); });
}

}  // namespace zoplin::focus
