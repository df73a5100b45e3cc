// One GTK menu drawn from the core's rows, for trays that host a GtkStatusIcon: check items for
// the marked groups, and the card-kind rows as a label with a sliding switch that flips on a
// click, Return or space while the menu stays open. Main thread only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include "platform/gtk/gobject_ptr.hpp"
#include "platform/gtk/tray_switch.hpp"
#include "platform/tray.hpp"

namespace zoplin::platform::gtk {

// How the rows are drawn: `custom` for a menu GTK shows itself; `plain` for a menu exported over
// the menu protocol of StatusNotifier hosts, which carries only labels, check and radio marks and
// submenus: there a switch row is a check item, and every label is escaped for the protocol's
// access-key rule (an underscore marks the next letter).
enum class MenuStyle { custom, plain };

class GtkTrayMenu {
 public:
  GtkTrayMenu(const TrayMenuModel& model, std::weak_ptr<TrayMenuSink> sink,
              MenuStyle style = MenuStyle::custom);
  // Destroys the menu; call it only while the menu is not shown.
  ~GtkTrayMenu();
  GtkTrayMenu(const GtkTrayMenu&) = delete;
  GtkTrayMenu& operator=(const GtkTrayMenu&) = delete;

  GtkWidget* widget() const { return menu_.get(); }
  bool shown() const { return gtk_widget_get_visible(menu_.get()); }
  // Called once each time the menu has closed.
  void on_hidden(std::function<void()> fn) { on_hidden_ = std::move(fn); }

  // Marks without reporting a choice (the item's handler is blocked meanwhile).
  void set_mark(std::int64_t tag, bool on);
  // Moves the switch; it slides while the menu is on screen, else when it next is.
  void set_switch(std::size_t index, bool on);

  // A label as the menu protocol must carry it: every underscore doubled.
  static std::string escaped(const std::string& text);

  // The switch of a row (tests).
  const SwitchSlide* slide(std::size_t index) const;
  GtkWidget* switch_item(std::size_t index) const;
  GtkWidget* action_item(std::int64_t tag) const;

 private:
  struct Action {
    GtkTrayMenu* owner;
    std::int64_t tag;
    std::string value;  // carried by the item, so a stale menu reports its own
    GtkWidget* item = nullptr;
    gulong handler = 0;
  };
  struct Switch {
    GtkTrayMenu* owner;
    std::size_t index;
    SwitchSlide slide;
    GtkWidget* item = nullptr;
    GtkWidget* area = nullptr;  // custom style only
    gulong handler = 0;         // plain style: the check item's "activate"
    guint tick = 0;
    gint64 last_frame = 0;
  };

  void add_rows(GtkWidget* menu, const std::vector<TrayRow>& rows);
  GtkWidget* make_action(const TrayRow& row);
  GtkWidget* make_switch(const TrayRow& row);
  GtkWidget* make_check_switch(std::unique_ptr<Switch> s, const std::string& text);
  GtkWidget* labelled(GtkWidget* item, const std::string& text) const;
  void flip(Switch& s);
  void start_ticking(Switch& s);
  void stop_ticking(Switch& s);
  Switch* selected_switch() const;

  static void on_activate(GtkMenuItem* item, gpointer data);
  static gboolean on_switch_release(GtkWidget* item, GdkEventButton* event, gpointer data);
  static void on_switch_activate(GtkMenuItem* item, gpointer data);
  static void on_check_switch(GtkMenuItem* item, gpointer data);
  static gboolean on_menu_key(GtkWidget* menu, GdkEventKey* event, gpointer data);
  static gboolean on_draw(GtkWidget* area, cairo_t* cr, gpointer data);
  static void on_map(GtkWidget* area, gpointer data);
  static void on_unmap(GtkWidget* area, gpointer data);
  static gboolean on_tick(GtkWidget* area, GdkFrameClock* clock, gpointer data);
  static void on_hide(GtkWidget* menu, gpointer data);

  MenuStyle style_;
  GObjectPtr<GtkWidget> menu_;
  std::weak_ptr<TrayMenuSink> sink_;
  std::map<std::int64_t, std::unique_ptr<Action>> actions_;
  std::vector<std::unique_ptr<Switch>> switches_;
  std::function<void()> on_hidden_;
};

}  // namespace zoplin::platform::gtk
