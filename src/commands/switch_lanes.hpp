// The user's switches whose state lives in files outside the store as well as in it: each agent's
// hooks (the agent's configuration file and the `disconnected_sources` setting) and start at login
// (the autostart entry and the `launch_at_login` setting). A switch's requests run one at a time,
// in the order the page sent them, on the blocking pool: the main thread delivers the calls in
// that order and queues them here at once, so on/off clicks a few milliseconds apart end in the
// state of the last click. The automatic agent connection takes the same switch's lock for its
// look at the files and its install, so that it never undoes a disconnect that ran meanwhile.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "context/app.hpp"
#include "platform/page_bridge.hpp"

namespace zoplin::commands {

class SwitchLane : public std::enable_shared_from_this<SwitchLane> {
 public:
  // Queues `work` behind the requests queued before it; its answer reaches `reply` through the
  // main thread. Without a runtime the call is answered "runtime not running".
  void submit(App& app, const std::string& name, std::function<platform::Answer()> work,
              platform::Reply reply);

  // Held by the running request for the whole of its work; taken by others that touch the same
  // switch's files outside the queue.
  std::unique_lock<std::mutex> hold() { return std::unique_lock(switch_mutex_); }

 private:
  struct Job {
    std::string name;
    std::function<platform::Answer()> work;
    platform::Reply reply;
  };
  // The runner's loop: one job after the other until the queue is empty.
  void drain(App& app);

  std::mutex queue_mutex_;
  std::deque<Job> jobs_;
  bool running_ = false;
  std::mutex switch_mutex_;
};

// Feature state of the App: one lane per switch. A runner holds its lane, so a lane outlives the
// App's feature state while a task of it still runs.
struct SwitchLanes {
  std::shared_ptr<SwitchLane> claude_code = std::make_shared<SwitchLane>();
  std::shared_ptr<SwitchLane> codex = std::make_shared<SwitchLane>();
  std::shared_ptr<SwitchLane> launch_at_login = std::make_shared<SwitchLane>();
};

// The App's lanes, made on first use.
SwitchLanes& switch_lanes(App& app);

// The lane of an agent source, or null for a name that is none.
SwitchLane* agent_lane(App& app, std::string_view source);

}  // namespace zoplin::commands
