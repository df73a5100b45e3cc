// The start-up sequence. Each step runs only after the state it uses is registered.
#include "app/startup.hpp"

#include <fmt/format.h>

#include "db/open.hpp"
#include "instance.hpp"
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

}  // namespace

Result<void> run(App& app) {
  set_development_flag(app);
  TRY(open_store(app));
  return ok();
}

}  // namespace zoplin::startup
