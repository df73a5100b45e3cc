// Seeding of the settings table.
#include "db/settings_defaults.hpp"

#include <fmt/format.h>

#include "db/device_id.hpp"

namespace zoplin::db::settings_defaults {

// Reruns one insert for each default; the first failure returns at once, keeping rows already
// inserted unless the caller's transaction undoes them.
Result<void> seed_defaults(Conn& conn) {
  TRY_ASSIGN(Stmt stmt,
             conn.prepare("INSERT OR IGNORE INTO settings (key, value) VALUES (?1, ?2)"));
  for (const auto& row : kDefaults) {
    // SQLite refuses to bind to a stepped statement until it is reset.
    stmt.reset();
    stmt.bind(1, row.key).bind(2, row.value);
    TRY(stmt.run());
  }
  stmt.reset();
  // Computed at run time, so not in kDefaults; quoted as JSON text.
  stmt.bind(1, keys::device_id).bind(2, fmt::format("\"{}\"", db::hardware_uuid()));
  return stmt.run();
}

}  // namespace zoplin::db::settings_defaults
