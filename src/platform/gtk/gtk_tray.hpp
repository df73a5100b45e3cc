// The tray icon as a GtkStatusIcon in the system tray (XEmbed). Main thread only.
#pragma once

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
  // Creates the icon with the idle picture, not yet shown.
  GtkTray();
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
  GObjectPtr<GObject> icon_;
  guint check_source_ = 0;
  guint sweep_source_ = 0;
  std::weak_ptr<TrayMenuSink> sink_;
  std::unique_ptr<GtkTrayMenu> menu_;
  // Menus replaced while they were open: destroyed once they have closed, never under the grab.
  std::vector<std::unique_ptr<GtkTrayMenu>> retired_;
};

}  // namespace zoplin::platform::gtk
