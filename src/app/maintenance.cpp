// The periodic maintenance pass.
#include "app/maintenance.hpp"

#include "db/db.hpp"
#include "settings/housekeeping.hpp"
#include "sessions/manager.hpp"
#include "util/log.hpp"

namespace zoplin::app {

void maintenance_pass(App& app) {
  const util::Clock* clock = &util::system_clock();
  if (auto manager = app.try_state<sessions::SessionManager>()) {
    clock = &manager->clock();
    for (const auto& session : manager->drop_stale_waits(settings::kStaleWaitAge))
      util::log::infof("session", "wait dropped after 30 min without a stop session={}", session);
  }
  settings::run_maintenance(app.state<db::Db>(), *clock);
}

Maintenance::Maintenance(runtime::Timers& timers, App& app)
    : periodic(timers, "maintenance", kMaintenanceInterval, [&app] { maintenance_pass(app); }) {}

void start_maintenance(App& app, runtime::Timers& timers) {
  app.manage(std::make_shared<Maintenance>(timers, app));
}

}  // namespace zoplin::app
