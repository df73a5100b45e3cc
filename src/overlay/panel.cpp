// Placement, showing, hiding and resizing of the overlay panel through the platform seam.
#include "overlay/panel.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <string>

#include "db/db.hpp"
#include "overlay/displays.hpp"
#include "overlay/state.hpp"
#include "settings/dnd.hpp"
#include "settings/keys.hpp"
#include "settings/read.hpp"
#include "tray/icon.hpp"
#include "util/json.hpp"
#include "util/log.hpp"
#include "util/text.hpp"

namespace zoplin::overlay {

// The height the last resize asked for, and what the page drew, for the whole run (one App per
// process).
struct LastHeight {
  std::atomic<double> value{0.0};
  std::atomic<double> drawn{0.0};
};

namespace {

constexpr double kMargin = 20;
constexpr double kMinHeight = 60;
constexpr double kMaxHeight = 560;

LastHeight& last_height(App& app) { return *app.state<LastHeight>(); }

bool follows_primary(const std::string& display) {
  return display.empty() || display == "auto" || display == "main";
}

platform::Rect visible_frame(const DisplayEntry& e) {
  return {e.visible_x, e.visible_y, e.visible_w, e.visible_h};
}

// The area to place the overlay in: the chosen display, else the primary, else the first; with
// no display list, the monitor holding the overlay, else the primary monitor.
std::optional<platform::Rect> target_area(App& app, const std::string& chosen) {
  auto displays = list_displays_main_thread(app);
  if (!chosen.empty()) {
    for (const auto& e : displays)
      if (e.id == chosen) return visible_frame(e);
  }
  for (const auto& e : displays)
    if (e.is_primary) return visible_frame(e);
  if (!displays.empty()) return visible_frame(displays.front());
  if (auto frame = app.platform().overlay_panel->monitor_frame()) return frame;
  return app.platform().monitors->primary_frame();
}

// Asked again on the main thread, since the tray may have started do-not-disturb (which clears
// the overlay) between the caller's own check and this show.
bool still_wanted(App& app, const std::optional<std::string>& for_wait) {
  {
    auto conn = app.db().conn();
    if (settings::dnd_active(*conn, app.clock())) return false;
  }
  if (!for_wait) return true;
  auto state = app.try_overlay_state();
  return state && state->wait_id() == for_wait;
}

}  // namespace

Result<void> setup_panel(App& app) {
  auto& panel = *app.platform().overlay_panel;
  if (!panel.exists()) return Err{"overlay window not found"};
  TRY_ASSIGN(auto traits, panel.convert());
  util::log::infof("spike",
                   "overlay panel ready: class=\"{}\" can_become_key={} can_become_main={} "
                   "hides_on_deactivate={}",
                   traits.window_type, traits.accepts_focus, traits.focus_on_map,
                   traits.hides_on_focus_out);
  return ok();
}

std::optional<platform::Point> corner_position(App& app, double width, double height) {
  std::string corner;
  std::string display;
  {
    auto conn = app.db().conn();
    corner = settings::overlay_position(*conn);
    display = settings::overlay_display(*conn);
  }
  if (corner.empty()) corner = "bottom_right";
  if (follows_primary(display)) display.clear();

  auto area = target_area(app, display);
  if (!area) return std::nullopt;
  const auto& r = *area;
  double left = r.x + kMargin;
  double right = r.x + r.width - width - kMargin;
  double top = r.y + kMargin;
  double bottom = r.y + r.height - height - kMargin;
  if (corner == "top_left") return platform::Point{left, top};
  if (corner == "top_right") return platform::Point{right, top};
  if (corner == "bottom_left") return platform::Point{left, bottom};
  return platform::Point{right, bottom};
}

void position_overlay(App& app) {
  auto& panel = *app.platform().overlay_panel;
  if (!panel.exists()) return;
  auto size = panel.size();
  if (!size) return;
  auto at = corner_position(app, size->width, size->height);
  if (!at) return;
  panel.move(*at);
}

void show_overlay(App& app, std::optional<std::string> for_wait) {
  (void)app.platform().main_thread->post_main([&app, for_wait = std::move(for_wait)] {
    if (!still_wanted(app, for_wait)) {
      util::log::info("dnd", "overlay show dropped: do not disturb began or the wait was cleared");
      return;
    }
    position_overlay(app);
    auto& panel = *app.platform().overlay_panel;
    if (panel.exists()) panel.show_without_activating();
    tray::set_tray_icon(app, tray::TrayIcon::waiting);
  });
}

void hide_overlay(App& app) {
  (void)app.platform().main_thread->post_main([&app] {
    auto& panel = *app.platform().overlay_panel;
    if (panel.exists()) panel.hide();
    tray::set_tray_icon(app, tray::TrayIcon::idle);
  });
}

void resize_overlay(App& app, double height) {
  double h = std::clamp(height, kMinHeight, kMaxHeight);
  // A page shorter than the shortest panel leaves a clear band under it, which must not take the
  // clicks meant for the window beneath.
  double drawn = std::clamp(height, 1.0, h);
  auto& last = last_height(app);
  if (std::abs(h - last.value.load()) < 1 && std::abs(drawn - last.drawn.load()) < 1) {
    // The page's height for a new showing, the same as the last one: the panel has its frame.
    (void)app.platform().main_thread->post_main([&app] {
      auto& panel = *app.platform().overlay_panel;
      if (panel.exists()) panel.confirm_frame();
    });
    return;
  }
  last.value.store(h);
  last.drawn.store(drawn);
  (void)app.platform().main_thread->post_main([&app, h, drawn] {
    auto& panel = *app.platform().overlay_panel;
    if (!panel.exists()) return;
    auto at = corner_position(app, kOverlayWidth, h);
    if (!at) return;
    // A window that was never realised has no native frame to set; size and place it instead.
    if (panel.set_frame({at->x, at->y, kOverlayWidth, h}, drawn)) return;
    panel.resize({kOverlayWidth, h});
    panel.move(*at);
  });
}

void overlay_painted(App& app) {
  (void)app.platform().main_thread->post_main([&app] {
    auto& panel = *app.platform().overlay_panel;
    if (panel.exists()) panel.page_painted();
  });
}

void migrate_display_setting_main_thread(App& app, db::Conn& conn) {
  std::string old_value = settings::overlay_display(conn);
  if (follows_primary(old_value)) return;
  auto displays = list_displays_main_thread(app);
  for (const auto& e : displays)
    if (e.id == old_value) return;
  auto match = std::find_if(displays.begin(), displays.end(),
                            [&](const DisplayEntry& e) { return e.screen_number == old_value; });
  if (match == displays.end()) return;
  (void)conn.execute("UPDATE settings SET value = ?1 WHERE key = ?2",
                     util::jsonx::dump(json(match->id)), settings::keys::overlay_display);
  util::log::infof("display", "migrated overlay_display {} → {}", old_value, match->id);
}

}  // namespace zoplin::overlay
