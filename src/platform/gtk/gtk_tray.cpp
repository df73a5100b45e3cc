// GtkStatusIcon is deprecated in GTK 3 but is what XEmbed trays host; its calls are fenced here.
#include "platform/gtk/gtk_tray.hpp"

#include "util/log.hpp"

namespace zoplin::platform::gtk {
namespace {

constexpr guint kTrayCheckSeconds = 3;

G_GNUC_BEGIN_IGNORE_DEPRECATIONS
GtkStatusIcon* status_icon(const GObjectPtr<GObject>& icon) { return GTK_STATUS_ICON(icon.get()); }
G_GNUC_END_IGNORE_DEPRECATIONS

}  // namespace

const char* tray_icon_name(TrayIcon icon) {
  switch (icon) {
    case TrayIcon::waiting:
      return "zoplin-waiting-symbolic";
    case TrayIcon::ready:
      return "zoplin-ready-symbolic";
    case TrayIcon::idle:
      break;
  }
  return "zoplin-idle-symbolic";
}

G_GNUC_BEGIN_IGNORE_DEPRECATIONS
GtkTray::GtkTray()
    : icon_(GObjectPtr<GObject>::adopt(
          G_OBJECT(gtk_status_icon_new_from_icon_name(tray_icon_name(TrayIcon::idle))))) {
  gtk_status_icon_set_title(status_icon(icon_), "Zoplin");
  gtk_status_icon_set_tooltip_text(status_icon(icon_), "Zoplin");
  gtk_status_icon_set_visible(status_icon(icon_), FALSE);
}

void GtkTray::show() {
  if (gtk_status_icon_get_visible(status_icon(icon_))) return;
  gtk_status_icon_set_visible(status_icon(icon_), TRUE);
  check_source_ = g_timeout_add_seconds(kTrayCheckSeconds, on_check, this);
}

gboolean GtkTray::on_check(gpointer self) {
  auto* tray = static_cast<GtkTray*>(self);
  tray->check_source_ = 0;
  if (!tray->embedded()) util::log::info("tray", "no system tray");
  return G_SOURCE_REMOVE;
}

GtkTray::~GtkTray() {
  if (check_source_) g_source_remove(check_source_);
}

void GtkTray::set_icon(TrayIcon icon) {
  gtk_status_icon_set_from_icon_name(status_icon(icon_), tray_icon_name(icon));
}

const char* GtkTray::icon_name() const { return gtk_status_icon_get_icon_name(status_icon(icon_)); }

bool GtkTray::embedded() const { return gtk_status_icon_is_embedded(status_icon(icon_)); }
G_GNUC_END_IGNORE_DEPRECATIONS

}  // namespace zoplin::platform::gtk
