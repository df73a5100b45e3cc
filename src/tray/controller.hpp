// The tray menu the program draws on the platform's tray: it builds the rows, answers the user's
// choices (the panel, quit, do-not-disturb, the card's corner and display, the card-kind switches)
// and keeps the marks showing what the store holds. Main thread only, like the tray itself.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "context/app.hpp"
#include "platform/tray.hpp"
#include "tray/menu.hpp"

namespace zoplin::tray::menu {

class TrayController final : public TrayMenu,
                             public platform::TrayMenuSink,
                             public std::enable_shared_from_this<TrayController> {
 public:
  // `app` outlives the controller (it is registered with the App).
  explicit TrayController(App& app) : app_(app) {}

  // TrayMenu: a new menu from the store, handed to the tray (nothing off the main thread).
  void build(App& app, const Modes& modes) override;
  void rebuild(App& app) override;
  void set_switch(App& app, std::size_t row, bool on) override;
  void mark_dnd(App& app) override;

  // TrayMenuSink. A mark changes only when its write succeeded; the group is marked again either
  // way, since a host may have flipped the chosen row itself.
  void on_action(std::int64_t tag, const std::string& value) override;
  void toggle_switch(std::size_t index, bool on) override;
  // A change of the screens since the last build rebuilds the menu; the do-not-disturb marks are
  // read again (a period may have run out).
  void before_popup() override;

 private:
  void choose_dnd(std::int64_t tag);
  void choose_position(std::int64_t tag);
  void choose_display(const std::string& id);
  void show_dnd(std::int64_t tag);
  void show_group(std::int64_t first, std::int64_t last, std::optional<std::int64_t> marked);
  std::optional<std::int64_t> display_tag(const std::string& setting) const;
  bool displays_changed() const;
  // A timer to the end of the period in force, so hosts that never say they open their menu
  // still show Off once it has run out.
  void watch_dnd_end();

  App& app_;
  std::vector<std::string> display_ids_;  // of the current menu, in row order
  std::optional<std::string> primary_id_;
  std::optional<std::int64_t> position_tag_;
  std::optional<std::int64_t> display_tag_;
  std::array<bool, 3> switches_{true, true, true};
  bool built_ = false;
};

}  // namespace zoplin::tray::menu
