// The switch lanes: a queue and one runner at a time on the blocking pool.
#include "commands/switch_lanes.hpp"

#include <optional>

#include <fmt/format.h>

#include "commands/dispatcher.hpp"
#include "runtime/runtime.hpp"

namespace zoplin::commands {

void SwitchLane::submit(App& app, const std::string& name, std::function<platform::Answer()> work,
                        platform::Reply reply) {
  auto runtime = app.try_runtime();
  if (!runtime) return reply(Err{"runtime not running"});
  {
    std::lock_guard guard(queue_mutex_);
    jobs_.push_back({name, std::move(work), std::move(reply)});
    if (running_) return;
    running_ = true;
  }
  // A runner the stopped runtime drops leaves the queue as it is: its replies answer "cancelled"
  // when the App lets go of the lanes.
  runtime->spawn_blocking(fmt::format("command {}", name),
                          [self = shared_from_this(), &app] { self->drain(app); });
}

void SwitchLane::drain(App& app) {
  for (;;) {
    std::optional<Job> job;
    {
      std::lock_guard guard(queue_mutex_);
      if (jobs_.empty()) {
        running_ = false;
        return;
      }
      job.emplace(std::move(jobs_.front()));
      jobs_.pop_front();
    }
    platform::Answer answer = [&] {
      auto held = hold();
      return run_stopping_throws(job->name, job->work);
    }();
    app.platform().main_thread->post_main(
        [reply = std::move(job->reply), answer = std::move(answer)] { reply(answer); });
  }
}

SwitchLanes& switch_lanes(App& app) { return *app.state<SwitchLanes>(); }

SwitchLane* agent_lane(App& app, std::string_view source) {
  auto& lanes = switch_lanes(app);
  if (source == "claude_code") return lanes.claude_code.get();
  if (source == "codex") return lanes.codex.get();
  return nullptr;
}

}  // namespace zoplin::commands
