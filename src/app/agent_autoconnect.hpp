// The agent auto-connect task of the whole run: 30 s after start-up, then 30 s after each pass
// ends, it connects the coding agents found on the machine (commands::autoconnect_agents), so an
// agent installed while the program runs is heard within about half a minute.
#pragma once

#include "context/app.hpp"
#include "runtime/periodic.hpp"
#include "runtime/timers.hpp"

namespace zoplin::app {

inline constexpr runtime::Duration kAutoconnectInterval = std::chrono::seconds(30);

// Feature state of the App: the periodic task, on `timers` (which outlive it).
struct AgentAutoconnect {
  AgentAutoconnect(runtime::Timers& timers, App& app);
  runtime::Periodic periodic;
};

// Starts the task, which the App holds. The passes touch agent files under their locks,
// so `timers` should run callbacks on the blocking pool.
void start_agent_autoconnect(App& app, runtime::Timers& timers);

}  // namespace zoplin::app
