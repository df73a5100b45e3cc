// The tray icon's picture and its menu. The core describes the menu as rows (TrayMenuModel); each
// tray host draws them in its own way and reports the user's choices to a TrayMenuSink.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zoplin::platform {

enum class TrayIcon {
  idle,     // the plain mark: nothing going on
  waiting,  // a card is on screen for a waiting agent
  ready,    // an agent has finished
};

enum class TrayRowKind {
  info,       // a disabled line of text
  separator,  //
  toggle,     // a label with an on/off switch (a check item where the host has no custom rows)
  action,     // an item with a tag, marked or not
  submenu,    // a parent whose children open beside it
};

struct TrayRow {
  TrayRowKind kind = TrayRowKind::action;
  std::string text;
  std::int64_t tag = 0;          // action rows
  std::size_t switch_index = 0;  // toggle rows
  bool on = false;               // an action's mark, a toggle's state
  bool radio = false;            // an action of a one-of group
  // What the action carries with it (a display's id): a row of an older menu still chosen after
  // a rebuild reports its own value, not whatever the new menu holds under its tag.
  std::string value;
  std::vector<TrayRow> children;  // submenu rows
};

struct TrayMenuModel {
  std::vector<TrayRow> rows;
};

// Where a tray host sends what the user did in the menu. Main thread.
class TrayMenuSink {
 public:
  virtual ~TrayMenuSink() = default;
  // An action row was chosen.
  virtual void on_action(std::int64_t tag, const std::string& value) = 0;
  // The user flipped toggle row `index` to `on` (the row already shows it). When the setting
  // cannot be stored, the sink sets the row back through Tray::set_switch.
  virtual void toggle_switch(std::size_t index, bool on) = 0;
  // The menu is about to open, on hosts that say so (and, on hosts that do not, the screens
  // changed): the sink may rebuild or re-mark now.
  virtual void before_popup() = 0;
};

class Tray {
 public:
  virtual ~Tray() = default;
  // Puts the icon up with the idle picture, once at start-up. Main thread only. A desktop without
  // a tray to take it in is not an error: the icon waits for one (and the log says so).
  virtual void show() = 0;
  // Sets the picture. Main thread only; before show, the picture is the one show puts up.
  virtual void set_icon(TrayIcon icon) = 0;
  // Replaces the whole menu. The old one is released (once it has closed, when it is open now).
  // The tray keeps only a weak reference to the sink. Main thread only.
  virtual void set_menu(const TrayMenuModel& model, std::weak_ptr<TrayMenuSink> sink) = 0;
  // Marks or unmarks the action row `tag` of the current menu without reporting it as a choice.
  virtual void set_mark(std::int64_t tag, bool on) = 0;
  // Moves toggle row `index` of the current menu to `on` (sliding where the host animates it),
  // without reporting it as a flip.
  virtual void set_switch(std::size_t index, bool on) = 0;
};

}  // namespace zoplin::platform
