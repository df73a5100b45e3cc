// Reading and writing the do-not-disturb rows.
#include "settings/dnd.hpp"

#include "settings/keys.hpp"
#include "settings/read.hpp"
#include "util/json.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace zoplin::settings {

// Stores do-not-disturb as an end time and a mode, both as JSON text, and decides whether it is on
// by comparing the end with the clock at each read, so a period lapses without any write. The mode
// is looked up only while the period is on.
std::optional<util::SysTime> dnd_until(db::Conn& conn) {
  auto raw = stored_text(conn, keys::dnd_until);
  if (!raw) return std::nullopt;
  auto parsed = util::jsonx::parse(*raw);
  if (!parsed) return std::nullopt;
  auto until_text = util::jsonx::as_string(*parsed);
  if (!until_text) return std::nullopt;
  return util::parse_rfc3339(*until_text);
}

bool dnd_active(db::Conn& conn, const util::Clock& clock) {
  auto until = dnd_until(conn);
  // At the end instant itself the period is already over.
  return until && clock.now() < *until;
}

std::optional<std::string> dnd_mode_active(db::Conn& conn, const util::Clock& clock) {
  if (!dnd_active(conn, clock)) return std::nullopt;
  auto raw = stored_text(conn, keys::dnd_mode);
  if (!raw) return "unknown";
  auto mode = util::text::trim_quotes(*raw);
  if (mode.empty()) return "unknown";
  return std::string(mode);
}

void set_dnd(db::Conn& conn, const std::optional<std::string>& until, std::string_view mode) {
  (void)write_dnd(conn, until, mode);  // callers that must know use write_dnd
}

Result<void> write_dnd(db::Conn& conn, const std::optional<std::string>& until,
                       std::string_view mode) {
  // Without an end the row holds JSON null, which is not a string, so dnd_until reads it as no
  // period.
  std::string until_json = until ? util::jsonx::dump(json(*until)) : "null";
  std::string mode_json = until ? util::jsonx::dump(json(std::string(mode))) : "\"\"";
  // UPDATE inserts nothing, so both rows must already exist for the values to be kept.
  auto first =
      conn.execute("UPDATE settings SET value = ?1 WHERE key = ?2", until_json, keys::dnd_until);
  auto second =
      conn.execute("UPDATE settings SET value = ?1 WHERE key = ?2", mode_json, keys::dnd_mode);
  return first ? second : first;
}

}  // namespace zoplin::settings
