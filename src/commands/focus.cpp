// focus_session, its worker and the raise of the nearest window-owning ancestor.
#include "commands/focus.hpp"

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

#include "commands/dispatcher.hpp"
#include "focus/ancestry.hpp"
#include "runtime/runtime.hpp"
#include "runtime/sleeper.hpp"
#include "sessions/manager.hpp"
#include "util/log.hpp"

namespace zoplin::commands {
namespace {

// The window calls take milliseconds; past this the main loop is busy or gone and the raise is
// given up (it may still happen when the loop comes round).
constexpr std::chrono::seconds kMainThreadWait{5};
// A window manager answers an activation within a few frames; one that has not made the window
// active after this took the request without raising it (it may only have marked it urgent).
constexpr int kActiveChecks = 40;
constexpr std::chrono::milliseconds kActiveCheckPause{25};

// The window the main thread asked to come up, and whether the request was taken.
struct Requested {
  std::uint32_t pid = 0;
  platform::WindowId window = 0;
  bool taken = false;
};

// Main thread: the first process of the chain that owns a window has it activated.
std::optional<Requested> request_first(platform::TerminalActivator& activator,
                                       const std::vector<focus::ancestry::Step>& chain) {
  for (const auto& step : chain) {
    auto window = activator.window_of(step.pid, step.window_hint);
    if (!window) continue;
    return Requested{step.pid, *window, activator.activate(*window)};
  }
  return std::nullopt;
}

// The answer of `work` run on the main thread; nothing when the loop did not run it in time.
template <class T>
std::optional<T> on_main_thread(App& app, std::function<T()> work) {
  auto& main = *app.platform().main_thread;
  if (main.on_main_thread()) return work();
  auto done = std::make_shared<std::promise<T>>();
  auto answer = done->get_future();
  const bool posted = main.post_main([done, work = std::move(work)] {
    try {
      done->set_value(work());
    } catch (...) {
      done->set_exception(std::current_exception());
      throw;  // logged by the post's barrier
    }
  });
  if (!posted || answer.wait_for(kMainThreadWait) != std::future_status::ready) return std::nullopt;
  try {
    return answer.get();
  } catch (...) {
    return std::nullopt;  // the work threw, or the loop ended with the task still queued
  }
}

// Whether the window became the active one soon after the request; asked again between pauses,
// each time on the main thread, which is not held while the window manager works.
bool became_active(App& app, platform::TerminalActivator& activator, platform::WindowId window) {
  for (int check = 0; check < kActiveChecks; ++check) {
    if (check > 0) app.sleeper().sleep_for(kActiveCheckPause);
    auto active =
        on_main_thread<bool>(app, [&activator, window] { return activator.is_active(window); });
    if (!active) return false;
    if (*active) return true;
  }
  return false;
}

// Said once a run: the session's windows that no method can reach (native Wayland windows under
// a compositor without a way to raise another program's window).
struct UnreachableNotice {
  std::once_flag said;
};

void log_no_ancestor(App& app, const platform::TerminalActivator& activator, std::uint32_t from) {
  util::log::infof("focus", "no GUI ancestor found from pid={}", from);
  auto why = activator.unreachable();
  if (!why) return;
  auto notice = app.manage(std::make_shared<UnreachableNotice>());
  std::call_once(notice->said,
                 [&] { util::log::infof("focus", "tried {}: {}", activator.method(), *why); });
}

// Works through the queue until it is empty; a request that throws is logged and the next one
// still runs, so the queue never stays marked busy.
void drain(App& app, const std::shared_ptr<FocusQueue>& queue) {
  while (auto request = queue->next()) {
    try {
      run_focus_request(app, *request, queue->proc_root());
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

Result<FocusSessionArgs> FocusSessionArgs::read(const ArgReader& r) {
  TRY_ASSIGN(std::string id, r.text("sessionId"));
  return FocusSessionArgs{std::move(id)};
}

bool focus_gui_ancestor(App& app, std::uint32_t pid, const std::filesystem::path& proc_root) {
  auto chain = focus::ancestry::walk(proc_root, pid);
  auto* activator = app.platform().terminal_activator.get();
  if (activator == nullptr) {
    util::log::infof("focus", "no GUI ancestor found from pid={}", pid);
    return false;
  }
  if (chain.empty()) {
    log_no_ancestor(app, *activator, pid);
    return false;
  }
  auto requested = on_main_thread<std::optional<Requested>>(
      app, [activator, chain = std::move(chain)] { return request_first(*activator, chain); });
  if (!requested) return false;  // the main loop did not come round
  if (!*requested) {
    log_no_ancestor(app, *activator, pid);
    return false;
  }
  const Requested& r = **requested;
  const bool ok = r.taken && became_active(app, *activator, r.window);
  util::log::infof("focus", "activate pid={} ok={}", r.pid, ok);
  return ok;
}

void run_focus_request(App& app, const FocusRequest& request,
                       const std::filesystem::path& proc_root) {
  if (request.tmux) {
    auto client = focus::tmux::reveal(*request.tmux);
    util::log::infof("focus", "tmux pane={} client_pid={}", request.tmux->pane,
                     client ? std::to_string(*client) : std::string("none"));
    if (client) {
      focus_gui_ancestor(app, *client, proc_root);
      return;
    }
  }
  if (request.ppid) {
    // The reported process is often the hook's shell, gone by now: the walk starts at the first
    // process of its lineage that is still the one the hook ran under.
    auto from = focus::ancestry::first_running(proc_root, *request.ppid);
    if (!from) {
      util::log::infof("focus", "no GUI ancestor found from pid={}", request.ppid->pid);
      return;
    }
    focus_gui_ancestor(app, *from, proc_root);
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
  auto queue = app.manage(std::make_shared<FocusQueue>());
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

void register_focus_commands(Dispatcher& d) {
  d.sync<FocusSessionArgs>("focus_session", [](App& app, const FocusSessionArgs& a) {
    focus_session(app, a.session_id);
    return Answer(ordered_json(nullptr));
  });
}

}  // namespace zoplin::commands
