// GtkStatusIcon is deprecated in GTK 3 but is what XEmbed trays host; its calls are fenced here.
#include "platform/gtk/gtk_tray.hpp"

#include <exception>

#include <libayatana-appindicator/app-indicator.h>

#include "util/log.hpp"

namespace zoplin::platform::gtk {
namespace {

constexpr guint kTrayCheckSeconds = 3;
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";

AppIndicator* as_indicator(const GObjectPtr<GObject>& p) { return APP_INDICATOR(p.get()); }

// Keeps the kept model's marks in step with the menus, so a menu drawn later shows them.
void mark_row(std::vector<TrayRow>& rows, TrayRowKind kind, std::int64_t key, bool on) {
  for (auto& r : rows) {
    bool hit = r.kind == kind &&
               (kind == TrayRowKind::toggle ? static_cast<std::int64_t>(r.switch_index) == key
                                            : r.tag == key);
    if (hit) r.on = on;
    mark_row(r.children, kind, key, on);
  }
}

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

GtkTray::GtkTray(std::filesystem::path icon_folder) : icon_folder_(std::move(icon_folder)) {}

// A status icon of its own each time one is shown, instead of one hidden and shown again: hiding
// one destroys its tray window, and a size it asked for that had not come back by then is counted
// on by GTK's window still; the next tray window's answers thaw its updates once more than they
// were frozen, a Gdk-CRITICAL when the tray maps it. A running tray takes an icon in and resizes
// it at once, so an icon hidden soon after it was shown left one such request.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS
void GtkTray::make_status_icon() {
  icon_ = GObjectPtr<GObject>::adopt(
      G_OBJECT(gtk_status_icon_new_from_icon_name(tray_icon_name(picture_))));
  gtk_status_icon_set_title(status_icon(icon_), "Zoplin");
  gtk_status_icon_set_tooltip_text(status_icon(icon_), "Zoplin");
  // Linux users open a tray menu with either button; both pop it up at the pointer.
  g_signal_connect(icon_.get(), "activate", G_CALLBACK(on_click), this);
  g_signal_connect(icon_.get(), "popup-menu", G_CALLBACK(on_context_click), this);
}
G_GNUC_END_IGNORE_DEPRECATIONS

void GtkTray::drop_status_icon() {
  if (!icon_) return;
  g_signal_handlers_disconnect_by_data(icon_.get(), this);
  icon_.reset();
}

void GtkTray::show() {
  if (shown_) return;
  shown_ = true;
  // The status icon until the session bus says whether a StatusNotifier watcher is there.
  make_status_icon();
  check_source_ = g_timeout_add_seconds(kTrayCheckSeconds, on_check, this);
  // An indicator's host never says when it opens the menu: a change of the screens refreshes it
  // (the display rows) at once instead.
  if (GdkScreen* screen = gdk_screen_get_default())
    g_signal_connect(screen, "monitors-changed", G_CALLBACK(on_monitors_changed), this);
  watch_ = g_bus_watch_name(G_BUS_TYPE_SESSION, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                            on_watcher_appeared, on_watcher_vanished, this, nullptr);
}

void GtkTray::on_watcher_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer self) {
  static_cast<GtkTray*>(self)->use_indicator(true);
}

void GtkTray::on_monitors_changed(GdkScreen*, gpointer self) {
  auto* tray = static_cast<GtkTray*>(self);
  if (!tray->on_indicator()) return;  // the status icon's pop-up refreshes its menu itself
  try {
    if (auto sink = tray->sink_.lock()) sink->before_popup();
  } catch (const std::exception& e) {
    util::log::errorf("tray", "menu refresh failed: {}", e.what());
  }
}

void GtkTray::on_watcher_vanished(GDBusConnection*, const gchar*, gpointer self) {
  static_cast<GtkTray*>(self)->use_indicator(false);
}

void GtkTray::use_indicator(bool on) {
  if (on == on_indicator()) return;
  util::log::info("tray", on ? "StatusNotifier host found: menu on the indicator"
                             : "no StatusNotifier host: menu on the status icon");
  if (on) {
    indicator_ = GObjectPtr<GObject>::adopt(G_OBJECT(app_indicator_new(
        "zoplin", tray_icon_name(picture_), APP_INDICATOR_CATEGORY_APPLICATION_STATUS)));
    app_indicator_set_title(as_indicator(indicator_), "Zoplin");
    if (!icon_folder_.empty())
      app_indicator_set_icon_theme_path(as_indicator(indicator_), icon_folder_.c_str());
    rebuild_indicator_menu();
    app_indicator_set_status(as_indicator(indicator_), APP_INDICATOR_STATUS_ACTIVE);
    drop_status_icon();
  } else {
    app_indicator_set_status(as_indicator(indicator_), APP_INDICATOR_STATUS_PASSIVE);
    indicator_.reset();
    indicator_menu_.reset();
    make_status_icon();
  }
}

void GtkTray::rebuild_indicator_menu() {
  if (!indicator_) return;
  auto next = std::make_unique<GtkTrayMenu>(model_, sink_, MenuStyle::plain);
  app_indicator_set_menu(as_indicator(indicator_), GTK_MENU(next->widget()));
  // The indicator holds its own reference to the menu it exported until it is given the next.
  indicator_menu_ = std::move(next);
}

gboolean GtkTray::on_check(gpointer self) {
  auto* tray = static_cast<GtkTray*>(self);
  tray->check_source_ = 0;
  if (!tray->embedded() && !tray->on_indicator()) util::log::info("tray", "no system tray");
  return G_SOURCE_REMOVE;
}

GtkTray::~GtkTray() {
  if (watch_) g_bus_unwatch_name(watch_);
  if (GdkScreen* screen = gdk_screen_get_default())
    g_signal_handlers_disconnect_by_data(screen, this);
  if (check_source_) g_source_remove(check_source_);
  if (sweep_source_) g_source_remove(sweep_source_);
  drop_status_icon();
}

void GtkTray::set_menu(const TrayMenuModel& model, std::weak_ptr<TrayMenuSink> sink) {
  sink_ = sink;
  if (menu_ && menu_->shown()) {
    menu_->on_hidden([this] {
      if (!sweep_source_) sweep_source_ = g_idle_add(on_sweep, this);
    });
    retired_.push_back(std::move(menu_));
  }
  menu_ = std::make_unique<GtkTrayMenu>(model, sink);
  model_ = model;
  rebuild_indicator_menu();
}

gboolean GtkTray::on_sweep(gpointer self) {
  auto* tray = static_cast<GtkTray*>(self);
  tray->sweep_source_ = 0;
  std::erase_if(tray->retired_, [](const auto& m) { return !m->shown(); });
  return G_SOURCE_REMOVE;
}

void GtkTray::set_mark(std::int64_t tag, bool on) {
  mark_row(model_.rows, TrayRowKind::action, tag, on);
  if (menu_) menu_->set_mark(tag, on);
  if (indicator_menu_) indicator_menu_->set_mark(tag, on);
}

void GtkTray::set_switch(std::size_t index, bool on) {
  mark_row(model_.rows, TrayRowKind::toggle, static_cast<std::int64_t>(index), on);
  if (menu_) menu_->set_switch(index, on);
  if (indicator_menu_) indicator_menu_->set_switch(index, on);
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

G_GNUC_BEGIN_IGNORE_DEPRECATIONS
void GtkTray::set_icon(TrayIcon icon) {
  picture_ = icon;
  if (icon_) gtk_status_icon_set_from_icon_name(status_icon(icon_), tray_icon_name(icon));
  if (indicator_)
    app_indicator_set_icon_full(as_indicator(indicator_), tray_icon_name(icon), "Zoplin");
}

const char* GtkTray::icon_name() const {
  return icon_ ? gtk_status_icon_get_icon_name(status_icon(icon_)) : tray_icon_name(picture_);
}

std::optional<GdkRectangle> GtkTray::icon_area() const {
  GdkRectangle area{};
  if (!icon_ || !gtk_status_icon_get_geometry(status_icon(icon_), nullptr, &area, nullptr))
    return std::nullopt;
  return area;
}

bool GtkTray::embedded() const { return icon_ && gtk_status_icon_is_embedded(status_icon(icon_)); }
G_GNUC_END_IGNORE_DEPRECATIONS

}  // namespace zoplin::platform::gtk
