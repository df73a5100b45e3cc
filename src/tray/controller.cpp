// Building the tray menu and acting on its rows.
#include "tray/controller.hpp"

#include "db/db.hpp"
#include "overlay/displays.hpp"
#include "runtime/runtime.hpp"
#include "settings/dnd.hpp"
#include "settings/keys.hpp"
#include "tray/dnd.hpp"
#include "tray/model.hpp"
#include "tray/panel.hpp"
#include "tray/tags.hpp"
#include "util/json.hpp"
#include "util/log.hpp"

namespace zoplin::tray::menu {
namespace {

// Keeps the drawn tray menu in step with the stored settings. build reads the inputs, hands the
// tray a model and remembers the display ids, marked tags and switch states behind it. A choice
// arrives in on_action or toggle_switch, is written to the store first, and only a successful
// write changes what is remembered; the marks are then set from that. Group marks and set_switch
// do nothing until a first build has set built_. The settings listed here follow the index order
// of switches_ and of the toggle rows: domain, news, lang.
constexpr std::array<const char*, 3> kSwitchSettings = {
    settings::keys::domain_enabled, settings::keys::news_enabled, settings::keys::lang_enabled};

// One settings row, overwritten (a missing row gets none).
Result<void> write_setting(App& app, const char* key, const std::string& json_text) {
  // This handle keeps the database lock until the function returns, so no caller may hold the lock
  // already.
  auto conn = app.db().conn();
  return conn->execute("UPDATE settings SET value = ?1 WHERE key = ?2", json_text, key);
}

DndChoice dnd_choice(std::int64_t tag) {
  switch (tag) {
    case tags::dnd_15:
      return DndChoice::for_minutes(15);
    case tags::dnd_60:
      return DndChoice::for_minutes(60);
    case tags::dnd_tomorrow:
      return DndChoice::until_tomorrow();
    default:
      return DndChoice::off();
  }
}

}  // namespace

void TrayController::build(App& app, const Modes& modes) {
  // Leaves before any member is touched, since the remembered state has no lock of its own and
  // belongs to the main thread.
  if (!app.platform().main_thread->on_main_thread()) return;
  auto in = read_inputs(app, modes);
  auto model = build_model(in);
  // The ids come from the same list the model was built from, so position i here is the row with
  // tag display_first + i.
  display_ids_.clear();
  primary_id_.reset();
  for (const auto& d : in.displays) {
    display_ids_.push_back(d.id);
    // Should several displays claim to be primary, the first one counts.
    if (d.is_primary && !primary_id_) primary_id_ = d.id;
  }
  position_tag_.reset();
  for (std::int64_t tag = tags::position_first; tag <= tags::position_last; ++tag)
    if (position_value(tag) == in.position) position_tag_ = tag;
  // Needs display_ids_ and primary_id_ as filled above; run earlier, it would search an empty list
  // and mark nothing.
  display_tag_ = display_tag(in.display);
  switches_ = {modes.domain, modes.news, modes.lang};
  built_ = true;
  // The tray is handed only a weak reference, so the controller must be owned by a shared_ptr, as
  // install creates it.
  app.platform().tray->set_menu(model, weak_from_this());
  watch_dnd_end();
}

void TrayController::rebuild(App& app) { build(app, current_modes(app)); }

void TrayController::set_switch(App& app, std::size_t row, bool on) {
  if (!built_ || row >= switches_.size()) return;
  // Remembered as well as drawn, because a later toggle whose write fails is put back to this
  // state.
  switches_[row] = on;
  app.platform().tray->set_switch(row, on);
}

void TrayController::mark_dnd(App& app) {
  if (!built_) return;
  show_dnd(current_dnd_tag(app));
  watch_dnd_end();
}

void TrayController::on_action(std::int64_t tag, const std::string& value) {
  if (tag == tags::stats) return open_panel(app_, "stats");
  if (tag == tags::settings) return open_panel(app_, "settings");
  // The loop ends once this callback has returned; the shutdown runs after it.
  if (tag == tags::quit) return app_.platform().main_thread->quit();
  if (tag >= tags::dnd_15 && tag <= tags::dnd_off) return choose_dnd(tag);
  if (tag >= tags::position_first && tag <= tags::position_last) return choose_position(tag);
  // Display tags have no upper end, since their number follows the screens, so this open range is
  // tested after the closed ones. The row's value holds the display id, which is what gets stored;
  // the tag only gives a place in the current menu. An empty id becomes "auto", the primary
  // display.
  if (tag >= tags::display_first) return choose_display(value.empty() ? "auto" : value);
}

void TrayController::choose_dnd(std::int64_t tag) {
  auto stored = set_dnd(app_, dnd_choice(tag));
  // After a successful write the chosen row is marked without reading the store again. After a
  // failed one the store decides: if 15 minutes could not be stored while a 60 minute period runs,
  // the mark returns to dnd_60.
  show_dnd(stored ? tag : current_dnd_tag(app_));
  watch_dnd_end();
}

void TrayController::choose_position(std::int64_t tag) {
  // The corner is stored as JSON text, so tag 20 writes bottom_right with its double quotes;
  // overlay_position trims them again when reading.
  auto stored = write_setting(app_, settings::keys::overlay_position,
                              util::jsonx::dump(json(position_value(tag))));
  if (stored)
    position_tag_ = tag;
  else
    util::log::infof("tray", "storing overlay_position failed: {}", stored.error());
  show_group(tags::position_first, tags::position_last, position_tag_);
}

void TrayController::choose_display(const std::string& id) {
  auto stored = write_setting(app_, settings::keys::overlay_display, util::jsonx::dump(json(id)));
  if (stored)
    display_tag_ = display_tag(id);
  else
    util::log::infof("tray", "storing overlay_display failed: {}", stored.error());
  // Without displays there is no row to mark. With two, the range below runs from display_first to
  // display_first + 1.
  if (display_ids_.empty()) return;
  show_group(tags::display_first,
             tags::display_first + static_cast<std::int64_t>(display_ids_.size()) - 1,
             display_tag_);
}

void TrayController::toggle_switch(std::size_t index, bool on) {
  if (index >= kSwitchSettings.size()) return;
  auto stored = write_setting(app_, kSwitchSettings[index], on ? "true" : "false");
  if (stored) {
    switches_[index] = on;
    return;
  }
  util::log::infof("tray", "storing {} failed: {}", kSwitchSettings[index], stored.error());
  // The host may already show the flipped state, so the row is set back to the last state known to
  // be stored.
  app_.platform().tray->set_switch(index, switches_[index]);
}

void TrayController::before_popup() {
  // Compares against the ids of the last build, so it has to run before rebuild replaces them.
  if (displays_changed()) {
    util::log::info("display", "screen set changed \u2192 rebuilding tray menu");
    rebuild(app_);
  }
  mark_dnd(app_);
}

void TrayController::show_dnd(std::int64_t tag) { show_group(tags::dnd_15, tags::dnd_off, tag); }

void TrayController::show_group(std::int64_t first, std::int64_t last,
                                std::optional<std::int64_t> marked) {
  if (!built_) return;
  auto& tray = *app_.platform().tray;
  // Visits the whole range, so setting one mark also clears the old one. An empty `marked` equals
  // no tag and clears the group.
  for (std::int64_t tag = first; tag <= last; ++tag) tray.set_mark(tag, marked == tag);
}

// Finds the row for a display setting. With ids "a" and "b", the setting "b" gives display_first +
// 1. "", "main" and "auto" look for the primary id instead. A display that is not in the menu, or
// no known primary, gives no tag, and then no row is marked.
std::optional<std::int64_t> TrayController::display_tag(const std::string& setting) const {
  bool primary = setting.empty() || setting == "main" || setting == "auto";
  const std::optional<std::string> wanted = primary ? primary_id_ : setting;
  for (std::size_t i = 0; i < display_ids_.size(); ++i)
    if (wanted && display_ids_[i] == *wanted)
      return tags::display_first + static_cast<std::int64_t>(i);
  return std::nullopt;
}

bool TrayController::displays_changed() const {
  auto now = overlay::list_displays_main_thread(app_);
  if (now.size() != display_ids_.size()) return true;
  // Order counts as well as content, because the tags stand for positions in the list.
  for (std::size_t i = 0; i < now.size(); ++i)
    if (now[i].id != display_ids_[i]) return true;
  return false;
}

void TrayController::watch_dnd_end() {
  auto runtime = app_.try_runtime();
  if (!runtime) return;
  std::optional<util::SysTime> until;
  {
    // The lock is held for this read only and is released before the timer is set.
    auto conn = app_.db().conn();
    until = settings::dnd_until(*conn);
  }
  auto now = app_.clock().now();
  // Without a period, or with one already over, there is no end to wait for.
  if (!until || *until <= now) return;
  // A timer of an earlier period only marks what the store then holds, so none is cancelled.
  (void)runtime->timers().after(*until - now, "tray do-not-disturb end",
                                [&app = app_, weak = weak_from_this()] {
                                  // The callback captures no bare `this`, so a controller
                                  // destroyed meanwhile is noticed here. refresh_dnd posts to the
                                  // main thread, where mark_dnd calls watch_dnd_end again. If 60
                                  // minutes replaced a 15 minute period after 5 minutes, the old
                                  // timer fires at 15, marks dnd_60 again and sets another timer
                                  // for the remaining 50.
                                  if (weak.expired()) return;
                                  refresh_dnd(app);
                                });
}

}  // namespace zoplin::tray::menu
