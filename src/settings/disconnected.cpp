// The disconnect records as one JSON array of names.
#include "settings/disconnected.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "settings/keys.hpp"
#include "util/json.hpp"

namespace zoplin::settings {
namespace {

// Keeps source names in one settings row: the reader turns the row into a vector, and the setter
// edits that vector and writes the whole array back. A missing row, bad JSON or a non-array reads
// as an empty list, and items that are not strings are skipped.
std::vector<std::string> recorded(db::Conn& conn) {
  std::vector<std::string> names;
  auto raw =
      db::read_text(conn, "SELECT value FROM settings WHERE key = ?1", keys::disconnected_sources);
  if (!raw) return names;
  auto parsed = util::jsonx::parse(*raw);
  if (!parsed || !parsed->is_array()) return names;
  for (const auto& item : *parsed)
    if (item.is_string()) names.push_back(item.get<std::string>());
  return names;
}

}  // namespace

bool disconnected_by_user(db::Conn& conn, std::string_view source) {
  auto names = recorded(conn);
  return std::find(names.begin(), names.end(), source) != names.end();
}

Result<void> set_disconnected_by_user(db::Conn& conn, std::string_view source, bool disconnected) {
  auto names = recorded(conn);
  // Erasing before adding leaves at most one entry per source, however often the same choice is
  // recorded.
  std::erase(names, source);
  if (disconnected) names.emplace_back(source);
  std::sort(names.begin(), names.end());
  return conn.execute("INSERT OR REPLACE INTO settings (key, value) VALUES (?1, ?2)",
                      keys::disconnected_sources, util::jsonx::dump(json(names)));
}

}  // namespace zoplin::settings
