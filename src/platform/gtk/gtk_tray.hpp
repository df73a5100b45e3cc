// The tray icon as a GtkStatusIcon in the system tray (XEmbed). Main thread only.
#pragma once

#include <gtk/gtk.h>

#include "platform/gtk/gobject_ptr.hpp"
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
  void set_menu(const TrayMenuModel&, std::weak_ptr<TrayMenuSink>) override {}
  void set_mark(std::int64_t, bool) override {}
  void set_switch(std::size_t, bool) override {}
  // The picture shown now (tests).
  const char* icon_name() const;
  bool embedded() const;

 private:
  static gboolean on_check(gpointer self);
  GObjectPtr<GObject> icon_;
  guint check_source_ = 0;
};

}  // namespace zoplin::platform::gtk
