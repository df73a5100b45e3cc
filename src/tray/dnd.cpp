// Starting and ending do-not-disturb from the tray.
#include "tray/dnd.hpp"

#include <chrono>
#include <exception>

#include "db/db.hpp"
#include "overlay/panel.hpp"
#include "overlay/state.hpp"
#include "settings/dnd.hpp"
#include "tray/tags.hpp"
#include "util/log.hpp"
#include "util/time.hpp"

namespace zoplin::tray {

// Turns a tray choice into the stored end time and mode, and the stored mode back into the row to
// mark. set_dnd takes one clock reading, writes the result under the lock, and takes the card away
// only after releasing it. Sixty minutes chosen at 10:00 UTC store an end of 11:00 UTC and the
// mode "60", which current_dnd_tag maps to dnd_60 while the period is active.
DndSetting dnd_setting(const DndChoice& choice, util::SysTime now) {
  switch (choice.kind) {
    case DndChoice::Kind::minutes: {
      auto end = now + std::chrono::minutes(static_cast<std::int64_t>(choice.minutes));
      return {util::rfc3339_utc(end), std::to_string(choice.minutes)};
    }
    case DndChoice::Kind::tomorrow:
      return {util::rfc3339_local(util::start_of_next_local_day(now)), "tomorrow"};
    case DndChoice::Kind::off:
      break;
  }
  return {std::nullopt, ""};
}

Result<void> set_dnd(App& app, const DndChoice& choice) {
  auto setting = dnd_setting(choice, app.clock().now());
  Result<void> stored = ok();
  {
    auto conn = app.db().conn();
    stored = settings::write_dnd(*conn, setting.until, setting.mode);
  }
  if (!stored) util::log::infof("dnd", "storing do-not-disturb failed: {}", stored.error());
  // Ending a period has no card to take away, so the hiding below is for starting one.
  if (choice.kind == DndChoice::Kind::off) return stored;
  if (auto state = app.try_overlay_state()) state->clear();
  overlay::hide_overlay(app);
  // An exception from the emit is logged and stops here, so the caller still gets the answer of
  // the write.
  try {
    app.platform().events->emit("overlay:hide", json{{"mode", "dnd"}});
  } catch (const std::exception& e) {
    util::log::infof("dnd", "emit overlay:hide failed: {}", e.what());
  }
  return stored;
}

std::int64_t current_dnd_tag(App& app) {
  std::optional<std::string> mode;
  {
    auto conn = app.db().conn();
    mode = settings::dnd_mode_active(*conn, app.clock());
  }
  if (!mode) return tags::dnd_off;
  if (*mode == "15") return tags::dnd_15;
  if (*mode == "tomorrow") return tags::dnd_tomorrow;
  return tags::dnd_60;
}

}  // namespace zoplin::tray
