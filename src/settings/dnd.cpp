// Reading and writing the do-not-disturb rows.
#include "settings/dnd.hpp"

#include "settings/keys.hpp"
#include "settings/read.hpp"
#include "util/json.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace zoplin::settings {

bool dnd_active(db::Conn& conn, const util::Clock& clock) {
  auto raw = stored_text(conn, keys::dnd_until);
  if (!raw) return false;
  auto parsed = util::jsonx::parse(*raw);
  if (!parsed) return false;
  auto until_text = util::jsonx::as_string(*parsed);
  if (!until_text) return false;
  auto until = util::parse_rfc3339(*until_text);
  if (!until) return false;
  return clock.now() < *until;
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
  std::string until_json = until ? util::jsonx::dump(json(*until)) : "null";
  std::string mode_json = until ? util::jsonx::dump(json(std::string(mode))) : "\"\"";
  (void)conn.execute("UPDATE settings SET value = ?1 WHERE key = ?2", until_json, keys::dnd_until);
  (void)conn.execute("UPDATE settings SET value = ?1 WHERE key = ?2", mode_json, keys::dnd_mode);
}

}  // namespace zoplin::settings
