// The start-up sequence. Each step runs only after the state it uses is registered.
#include "app/startup.hpp"

#include <fmt/format.h>

#include "buffer/buffer_manager.hpp"
#include "db/open.hpp"
#include "instance.hpp"
#include "runtime/runtime.hpp"
#include "util/log.hpp"

namespace zoplin::startup {
namespace {

void set_development_flag(const App& app) {
  bool dev = instance::set_dev_once(instance::is_dev_identifier(app.app_id()));
  if (dev)
    log::infof("", "DEV instance: port={} dir=~/{} hook={}", instance::daemon_port(),
               instance::user_dir_name(), instance::hook_script_name());
}

Result<void> open_store(App& app) {
  TRY_ASSIGN(auto dir, app.platform().paths->data_dir(app.app_id()));
  auto path = dir / "zoplin.db";
  TRY_ASSIGN(auto db, db::open_database(path));
  log::infof("", "db ready at {}", path.string());
  app.manage(std::move(db));
  return ok();
}

// The async runtime, before the first task: it is managed state like the rest, and shutdown()
// stops it before the App destroys what its tasks use.
void start_runtime(App& app) { app.manage(std::make_shared<runtime::Runtime>()); }

// The managed state of the whole run.
void register_managed_state(App& app) {
  app.manage(std::make_shared<buffer::BufferManager>());
}

void start_buffer_poller(App& app) { buffer::spawn_poller(app); }

}  // namespace

Result<void> run(App& app) {
  set_development_flag(app);
  TRY(open_store(app));
  start_runtime(app);
  register_managed_state(app);
  start_buffer_poller(app);
  return ok();
}

void shutdown(App& app) {
  if (auto runtime = app.try_state<runtime::Runtime>()) runtime->shutdown();
}

}  // namespace zoplin::startup
