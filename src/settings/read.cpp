// The typed readers of single settings rows.
#include "settings/read.hpp"

#include <cmath>

#include "settings/keys.hpp"
#include "util/decimal.hpp"
#include "util/text.hpp"

namespace zoplin::settings {
namespace {

// Interprets settings by two routes: some readers fetch one row as raw text through stored_text,
// while others pick a value from a map the caller has loaded. Unusable input gives a fallback
// instead of an error: a default for the delay and the model, an empty result for the categories.
std::string unquoted_text(db::Conn& conn, const char* key) {
  auto raw = stored_text(conn, key);
  return raw ? std::string(util::text::trim_quotes(*raw)) : std::string();
}

}  // namespace

std::optional<std::string> stored_text(db::Conn& conn, const char* key) {
  return db::read_text(conn, "SELECT value FROM settings WHERE key = ?1", key);
}

// Works on the text alone, without a connection. Below the maximum a fraction is cut, so 2.9 gives
// 2, while -1 or text that is no number gives the default.
std::uint64_t trigger_delay_from(const std::optional<std::string>& stored) {
  if (!stored) return kDefaultTriggerDelaySec;
  auto value = util::decimal::parse_double(util::text::trim_quotes(*stored));
  // Also false for NaN; negative zero passes and counts as zero.
  if (!value || !std::isfinite(*value) || !(*value >= 0)) return kDefaultTriggerDelaySec;
  // The cap is applied before the cast because converting a double beyond the integer's range is
  // undefined behaviour.
  if (*value >= static_cast<double>(kMaxTriggerDelaySec)) return kMaxTriggerDelaySec;
  return static_cast<std::uint64_t>(*value);
}

std::uint64_t trigger_delay_sec(db::Conn& conn) {
  return trigger_delay_from(stored_text(conn, keys::trigger_delay_sec));
}

bool blocked_alerts_enabled(db::Conn& conn) {
  auto raw = stored_text(conn, keys::blocked_alerts_enabled);
  // An absent row means alerts are on; a stored value must read true.
  return !raw || util::text::trim(*raw) == "true";
}

std::string overlay_position(db::Conn& conn) { return unquoted_text(conn, keys::overlay_position); }
std::string overlay_display(db::Conn& conn) { return unquoted_text(conn, keys::overlay_display); }

std::string gen_model(const SettingsMap& map) {
  auto it = map.find(keys::gen_model);
  if (it != map.end() && it->second.is_string()) return it->second.get<std::string>();
  return keys::kDefaultGenModel;
}

// Keeps the stored order and skips items that are not strings.
std::vector<std::string> news_categories(const SettingsMap& map) {
  std::vector<std::string> categories;
  if (auto it = map.find(keys::news_categories); it != map.end() && it->second.is_array())
    for (const auto& c : it->second)
      if (c.is_string()) categories.push_back(c.get<std::string>());
  return categories;
}

}  // namespace zoplin::settings
