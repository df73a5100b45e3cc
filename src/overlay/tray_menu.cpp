// The tray menu's hops to the main thread.
#include "overlay/tray_menu.hpp"

#include <array>

#include "settings/keys.hpp"

namespace zoplin::overlay::tray_menu {
namespace {

// A key's index here is the row number handed to the tray's set_switch, so reordering the entries
// redirects the switches.
constexpr std::array<std::string_view, 3> kSwitchRows{
    settings::keys::domain_enabled, settings::keys::news_enabled, settings::keys::lang_enabled};

}  // namespace

std::optional<std::size_t> switch_row(std::string_view key) {
  for (std::size_t row = 0; row < kSwitchRows.size(); ++row)
    if (kSwitchRows[row] == key) return row;
  return std::nullopt;
}

void sync_mode(App& app, std::string_view key, bool on) {
  auto row = switch_row(key);
  if (!row) return;
  // The posted work may outlive this call, so it takes the row number by value and not the `key`
  // view; the platform is captured by reference and must outlive the post.
  platform::Platform& p = app.platform();
  (void)p.main_thread->post_main([&p, row = *row, on] { p.tray->set_switch(row, on); });
}

void rebuild(App& app) {
  platform::Platform& p = app.platform();
  (void)p.main_thread->post_main([&p] { p.tray->rebuild_menu(); });
}

}  // namespace zoplin::overlay::tray_menu
