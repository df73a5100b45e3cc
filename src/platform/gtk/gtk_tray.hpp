// The tray icon and its menu on whichever host the session has: an AppIndicator while a
// StatusNotifier watcher is on the session bus, else a GtkStatusIcon in the system tray (XEmbed).
// The host is followed as it comes and goes. Main thread only.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include <gtk/gtk.h>

#include "platform/gtk/gobject_ptr.hpp"
#include "platform/gtk/gtk_tray_menu.hpp"
#include "platform/tray.hpp"

namespace zoplin::platform::gtk {

// The icon names of the three pictures, symbolic so they follow the panel's theme.
const char* tray_icon_name(TrayIcon icon);

class GtkTray final : public Tray {
 public:
  // The tray with the idle picture, its icon not yet made. A StatusNotifier host draws the
  // pictures in its own process: it is told `icon_folder` (the program's icon folder, empty for
  // none) to look them up in.
  explicit GtkTray(std::filesystem::path icon_folder = {});
  ~GtkTray() override;
  GtkTray(const GtkTray&) = delete;
  GtkTray& operator=(const GtkTray&) = delete;

  // Shows the icon; logs "no system tray" when no tray has taken it in after a few seconds.
  void show() override;
  void set_icon(TrayIcon icon) override;
  // The menu pops up at the pointer on a left click and on the context-menu click alike.
  void set_menu(const TrayMenuModel& model, std::weak_ptr<TrayMenuSink> sink) override;
  void set_mark(std::int64_t tag, bool on) override;
  void set_switch(std::size_t index, bool on) override;
  // Brings the menu up to date through the sink, then pops it up.
  void popup();
  // The picture shown now (tests).
  const char* icon_name() const;
  bool embedded() const;
  // Whether the menu is on a StatusNotifier host now, and its exported menu (tests).
  bool on_indicator() const { return static_cast<bool>(indicator_); }
  GtkTrayMenu* indicator_menu() const { return indicator_menu_.get(); }
  // Where the icon sits on the screen, while a tray holds it (tests).
  std::optional<GdkRectangle> icon_area() const;
  // The current menu, and the replaced menus still open (tests).
  GtkTrayMenu* menu() const { return menu_.get(); }
  std::size_t retired_menus() const { return retired_.size(); }

 private:
  static gboolean on_check(gpointer self);
  static void on_click(GObject* icon, gpointer self);
  static void on_context_click(GObject* icon, guint button, guint time, gpointer self);
  static gboolean on_sweep(gpointer self);
  static void on_watcher_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer self);
  static void on_watcher_vanished(GDBusConnection*, const gchar*, gpointer self);
  static void on_monitors_changed(GdkScreen*, gpointer self);
  void use_indicator(bool on);
  void rebuild_indicator_menu();
  void make_status_icon();
  void drop_status_icon();
  // The GtkStatusIcon, only while it is shown: shown from show() until a StatusNotifier host
  // takes the menu, and again once that host has gone.
  GObjectPtr<GObject> icon_;
  std::filesystem::path icon_folder_;
  guint check_source_ = 0;
  guint sweep_source_ = 0;
  std::weak_ptr<TrayMenuSink> sink_;
  std::unique_ptr<GtkTrayMenu> menu_;
  // The AppIndicator (while a watcher is present) and its exported menu, drawn plain from the
  // model kept here with its marks up to date.
  TrayMenuModel model_;
  GObjectPtr<GObject> indicator_;
  std::unique_ptr<GtkTrayMenu> indicator_menu_;
  guint watch_ = 0;
  bool shown_ = false;
  TrayIcon picture_ = TrayIcon::idle;
  // Menus replaced while they were open: destroyed once they have closed, never under the grab.
  std::vector<std::unique_ptr<GtkTrayMenu>> retired_;
};

}  // namespace zoplin::platform::gtk
