// GtkStatusIcon is deprecated in GTK 3 but is what XEmbed trays host; its calls are fenced here.
#include "platform/gtk/gtk_tray.hpp"

#include <exception>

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
  // Linux users open a tray menu with either button; both pop it up at the pointer.
  g_signal_connect(icon_.get(), "activate", G_CALLBACK(on_click), this);
  g_signal_connect(icon_.get(), "popup-menu", G_CALLBACK(on_context_click), this);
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
  if (sweep_source_) g_source_remove(sweep_source_);
  g_signal_handlers_disconnect_by_data(icon_.get(), this);
}

void GtkTray::set_menu(const TrayMenuModel& model, std::weak_ptr<TrayMenuSink> sink) {
  sink_ = sink;
  if (menu_ && menu_->shown()) {
    menu_->on_hidden([this] {
      if (!sweep_source_) sweep_source_ = g_idle_add(on_sweep, this);
    });
    retired_.push_back(std::move(menu_));
  }
  menu_ = std::make_unique<GtkTrayMenu>(model, std::move(sink));
}

gboolean GtkTray::on_sweep(gpointer self) {
  auto* tray = static_cast<GtkTray*>(self);
  tray->sweep_source_ = 0;
  std::erase_if(tray->retired_, [](const auto& m) { return !m->shown(); });
  return G_SOURCE_REMOVE;
}

void GtkTray::set_mark(std::int64_t tag, bool on) {
  if (menu_) menu_->set_mark(tag, on);
}

void GtkTray::set_switch(std::size_t index, bool on) {
  if (menu_) menu_->set_switch(index, on);
}

void GtkTray::popup() {
  try {
    if (auto sink = sink_.lock()) sink->before_popup();
  } catch (const std::exception& e) {
    util::log::errorf("tray", "menu refresh failed: {}", e.what());
  }
  if (menu_) gtk_menu_popup_at_pointer(GTK_MENU(menu_->widget()), nullptr);
}

void GtkTray::on_click(GObject*, gpointer self) { static_cast<GtkTray*>(self)->popup(); }

void GtkTray::on_context_click(GObject*, guint, guint, gpointer self) {
  static_cast<GtkTray*>(self)->popup();
}

void GtkTray::set_icon(TrayIcon icon) {
  gtk_status_icon_set_from_icon_name(status_icon(icon_), tray_icon_name(icon));
}

const char* GtkTray::icon_name() const { return gtk_status_icon_get_icon_name(status_icon(icon_)); }

std::optional<GdkRectangle> GtkTray::icon_area() const {
  GdkRectangle area{};
  if (!gtk_status_icon_get_geometry(status_icon(icon_), nullptr, &area, nullptr))
    return std::nullopt;
  return area;
}

bool GtkTray::embedded() const { return gtk_status_icon_is_embedded(status_icon(icon_)); }
G_GNUC_END_IGNORE_DEPRECATIONS

}  // namespace zoplin::platform::gtk
