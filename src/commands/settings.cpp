// get_settings and set_setting.
#include "commands/settings.hpp"

#include "buffer/in_flight.hpp"
#include "buffer/kick.hpp"
#include "commands/dispatcher.hpp"
#include "commands/setting_values.hpp"
#include "db/card_kind.hpp"
#include "db/db.hpp"
#include "settings/keys.hpp"
#include "settings/language_sync.hpp"
#include "settings/store.hpp"
#include "tray/menu.hpp"
#include "util/log.hpp"

namespace zoplin::commands {
namespace {

namespace keys = settings::keys;

// The stored value of a key as JSON, or nothing when the row is missing or not JSON.
std::optional<json> stored_value(db::Conn& conn, const std::string& key) {
  auto text = db::read_text(conn, "SELECT value FROM settings WHERE key = ?1", key);
  if (!text) return std::nullopt;
  return util::jsonx::parse(*text);
}

Result<void> switch_login_launch(App& app, bool on) {
  auto& launch = *app.platform().login_launch;
  return on ? launch.enable() : launch.disable();
}

// Under the Db lock: the write, then, when the value changed, the withdrawal and the stale mark.
Result<void> write_locked(App& app, db::Conn& conn, const std::string& key, const json& value) {
  auto before = stored_value(conn, key);
  TRY(settings::set(conn, key, value));
  // Rewriting the value a setting already has withdraws nothing: those cards were made for it.
  if (before && *before == value) return ok();
  settings::purge_language_mismatched(conn, key);
  if (content_setting(key))
    if (auto manager = app.try_buffer_manager()) manager->bump_content_generation();
  return ok();
}

}  // namespace

Result<SetSettingArgs> SetSettingArgs::read(const ArgReader& r) {
  TRY_ASSIGN(std::string key, r.text("key"));
  TRY_ASSIGN(json value, r.any("value"));
  return SetSettingArgs{std::move(key), std::move(value)};
}

SwitchLane* SetSettingArgs::lane(App& app) const {
  return key == keys::launch_at_login ? switch_lanes(app).launch_at_login.get() : nullptr;
}

ordered_json get_settings(App& app) {
  settings::SettingsMap map;
  {
    auto conn = app.db().conn();
    map = settings::get_all(*conn);
  }
  ordered_json out = ordered_json::object();
  for (const auto& [key, value] : map) out[key] = value;
  return out;
}

Result<void> set_setting(App& app, const std::string& key, const json& value) {
  if (settings::user_settable(key) && !valid_setting_value(key, value))
    return Err{"invalid value for setting: " + key};
  const bool login = key == keys::launch_at_login;
  if (login) TRY(switch_login_launch(app, value.get<bool>()));
  Result<void> written = [&] {
    auto conn = app.db().conn();
    return write_locked(app, *conn, key, value);
  }();
  if (!written) {
    // The entry goes back to what the stored setting still says.
    if (login)
      if (auto back = switch_login_launch(app, !value.get<bool>()); !back)
        util::log::infof("cmd", "launch_at_login not restored: {}", back.error());
    return written;
  }
  if (value.is_boolean()) tray::menu::sync_mode(app, key, value.get<bool>());
  if (content_setting(key))
    for (db::CardKind kind : db::kAllCardKinds) buffer::kick_refill(app, kind);
  if (key == keys::app_language) tray::menu::rebuild(app);
  return ok();
}

Result<SetLaunchAtLoginArgs> SetLaunchAtLoginArgs::read(const ArgReader& r) {
  TRY_ASSIGN(bool enabled, r.boolean("enabled"));
  return SetLaunchAtLoginArgs{enabled};
}

SwitchLane* SetLaunchAtLoginArgs::lane(App& app) const {
  return switch_lanes(app).launch_at_login.get();
}

Result<void> set_launch_at_login(App& app, bool enabled) {
  return set_setting(app, keys::launch_at_login, json(enabled));
}

void reconcile_launch_at_login(App& app) {
  // Under the switch's lock: a click of the panel meanwhile is taken wholly before or after.
  auto held = switch_lanes(app).launch_at_login->hold();
  const bool on = app.platform().login_launch->is_enabled();
  auto conn = app.db().conn();
  auto stored = stored_value(*conn, keys::launch_at_login);
  if (stored && *stored == json(on)) return;
  if (auto r = settings::set(*conn, keys::launch_at_login, on); !r)
    util::log::infof("cmd", "launch_at_login not reconciled: {}", r.error());
  else
    util::log::infof("cmd", "launch_at_login set to {} to match the autostart entry", on);
}

void register_settings_commands(Dispatcher& d) {
  d.on_main<NoArgs>("get_settings",
                    [](App& app, const NoArgs&) { return Answer(get_settings(app)); });
  // Start at login writes the autostart file: that write runs in the switch's lane.
  d.in_lane<SetSettingArgs>("set_setting", &SetSettingArgs::lane,
                            [](App& app, const SetSettingArgs& a) -> Answer {
                              TRY(set_setting(app, a.key, a.value));
                              return ordered_json(nullptr);
                            });
  // The autostart entry is a file: written in the switch's lane.
  d.in_lane<SetLaunchAtLoginArgs>("set_launch_at_login", &SetLaunchAtLoginArgs::lane,
                                  [](App& app, const SetLaunchAtLoginArgs& a) -> Answer {
                                    TRY(set_launch_at_login(app, a.enabled));
                                    return ordered_json(nullptr);
                                  });
}

}  // namespace zoplin::commands
