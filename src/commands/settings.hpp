// The settings commands: the whole map for the pages, and the one write path with its
// consequences (withdrawn cards, refills, the tray menu, start at login).
#pragma once

#include <string>

#include "commands/args.hpp"
#include "commands/switch_lanes.hpp"
#include "context/app.hpp"
#include "util/json.hpp"

namespace zoplin::commands {

class Dispatcher;

struct SetSettingArgs {
  std::string key;
  json value;
  static Result<SetSettingArgs> read(const ArgReader& r);
  // Start at login writes the autostart file: that write runs in the switch's lane.
  SwitchLane* lane(App& app) const;
};

// Every setting, keys in ascending order.
ordered_json get_settings(App& app);

// Writes one page-settable setting. A value of the wrong shape answers "invalid value for
// setting: {key}" and writes nothing. `launch_at_login` switches the autostart entry first and
// is stored only when that worked. A content setting whose value changed withdraws the cards
// made under the old value and marks refills in flight as stale; every content write kicks
// refills of vocab, concept and news, the unchanged ones included.
Result<void> set_setting(App& app, const std::string& key, const json& value);

struct SetLaunchAtLoginArgs {
  bool enabled = false;
  static Result<SetLaunchAtLoginArgs> read(const ArgReader& r);
  SwitchLane* lane(App& app) const;
};

// The panel's switch: the autostart entry first, then the stored setting, as set_setting does for
// `launch_at_login`. A failed entry write answers its error and leaves the setting as it was.
Result<void> set_launch_at_login(App& app, bool enabled);

// For start-up: the autostart entry decides what happens at the next login, so a stored
// `launch_at_login` that disagrees with it (an entry removed by hand, a write cut short) is
// rewritten to match. File I/O: call it off the main loop.
void reconcile_launch_at_login(App& app);

void register_settings_commands(Dispatcher& d);

}  // namespace zoplin::commands
