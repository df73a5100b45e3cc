// The agent auto-connect task.
#include "app/agent_autoconnect.hpp"

#include "commands/agent_connection.hpp"

namespace zoplin::app {

// Registers a periodic task whose callback holds the App by reference, so the App, which owns the
// task, must outlive each pass.
AgentAutoconnect::AgentAutoconnect(runtime::Timers& timers, App& app)
    : periodic(
          timers, "agent auto-connect", kAutoconnectInterval,
          [&app] { commands::autoconnect_agents(app); }, kAutoconnectInterval) {}

void start_agent_autoconnect(App& app, runtime::Timers& timers) {
  app.state<AgentAutoconnect>(timers, app);
}

}  // namespace zoplin::app
