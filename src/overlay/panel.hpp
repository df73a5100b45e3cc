// The overlay panel on screen: its corner on the chosen display, showing and hiding it, fitting
// it to the page's height, and the start-up steps that make it a panel and update old settings.
#pragma once

#include <optional>
#include <string>

#include "context/app.hpp"
#include "db/sqlite.hpp"
#include "platform/geometry.hpp"

namespace zoplin::overlay {

inline constexpr double kOverlayWidth = 320;

// Turns the overlay window into the floating panel and prints what it answers. Fails with
// "overlay window not found" without the window, or with the conversion's error. Main thread.
Result<void> setup_panel(App& app);

// The top-left point for a window of the given size in the corner named by overlay_position
// (bottom right by default) of the display named by overlay_display (the primary one by
// default), 20 pixels in from the display's visible edges. Nothing when no monitor is known.
// Takes the database lock twice, for one read each. Main thread.
std::optional<platform::Point> corner_position(App& app, double width, double height);

// Moves the overlay window to its corner. Main thread.
void position_overlay(App& app);

// Places the panel, brings it to the front without taking the focus and sets the tray state
// "waiting" (also without a panel). Any thread: the work is posted to the main thread, which
// shows nothing when do-not-disturb has begun since the post, or, given `for_wait`, when the
// overlay is no longer bound to that wait (do-not-disturb or a dismissal cleared it).
void show_overlay(App& app, std::optional<std::string> for_wait = std::nullopt);

// Hides the panel and sets the tray state "idle" (also without a panel). Any thread: the work is
// posted to the main thread.
void hide_overlay(App& app);

// Fits the panel to a page height clamped to 60..560, keeping its corner; below a page shorter
// than 60 the panel takes no clicks. A height within one pixel of the last one asked for (the
// clamped one and the page's own) changes nothing; the last height is remembered before the
// window is touched, so a resize that fails is not retried for the same height. The window work
// is posted to the main thread.
void resize_overlay(App& app, double height);

// The page drew this showing into the panel on screen, which may show it now. Any thread: the
// work is posted to the main thread.
void overlay_painted(App& app);

// Older settings named the display by its monitor number; rewrites such an overlay_display to
// the display's id. Runs on the main thread under the caller's database lock.
void migrate_display_setting_main_thread(App& app, db::Conn& conn);

}  // namespace zoplin::overlay
