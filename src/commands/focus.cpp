// focus_session, its worker and the raise of the nearest window-owning ancestor.
#include "commands/focus.hpp"

#include <chrono>
#include <future>
#include <memory>
#include <vector>

#include "commands/dispatcher.hpp"
#include "focus/ancestry.hpp"
#include "runtime/runtime.hpp"
#include "sessions/manager.hpp"
#include "util/log.hpp"

namespace zoplin::commands {
namespace {

// The window calls take milliseconds; past this the main loop is busy or gone and the raise is
// given up (it may still happen when the loop comes round).
constexpr std::chrono::seconds kMainThreadWait{5};

// Main thread: the first process of the chain that owns a window is activated.
bool raise_first(platform::TerminalActivator& activator,
                 const std::vector<focus::ancestry::Step>& chain, std::uint32_t from) {
  for (const auto& step : chain) {
    auto window = activator.window_of(step.pid, step.window_hint);
    if (!window) continue;
    const bool ok = activator.activate(*window);
    util::log::infof("focus", "activate pid={} ok={}", step.pid, ok);
    return ok;
  }
  util::log::infof("focus", "no GUI ancestor found from pid={}", from);
  return false;
}

bool on_main_thread(App& app, std::function<bool()> work) {
  auto& main = *app.platform().main_thread;
  if (main.on_main_thread()) return work();
  auto done = std::make_shared<std::promise<bool>>();
  auto answer = done->get_future();
  const bool posted = main.post_main([done, work = std::move(work)] {
    try {
      done->set_value(work());
    } catch (...) {
      done->set_value(false);
      throw;  // logged by the post's barrier
    }
  });
  if (!posted || answer.wait_for(kMainThreadWait) != std::future_status::ready) return false;
  try {
    return answer.get();
  } catch (const std::future_error&) {
    return false;  // the loop ended with the task still queued
  }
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
  if (chain.empty() || activator == nullptr) {
    util::log::infof("focus", "no GUI ancestor found from pid={}", pid);
    return false;
  }
  return on_main_thread(app, [activator, chain = std::move(chain), pid] {
    return raise_first(*activator, chain, pid);
  });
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
    focus_gui_ancestor(app, *request.ppid, proc_root);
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
