// The allow-lists, one per window, from the commands each page sends.
#include "commands/acl.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "platform/page_assets.hpp"

namespace zoplin::commands::acl {
namespace {

// The overlay shows cards: no key, hook, setting-write or update command.
constexpr std::array<std::string_view, 8> kOverlay{
    "get_current_card", "card_action",   "dismiss_overlay", "resize_overlay",
    "overlay_painted",  "focus_session", "open_external",   "get_settings",
};

// The panel changes settings and hooks, so it holds the writing commands the overlay lacks;
// card_action and dismiss_overlay are not here, as cards are handled only from the overlay. A new
// page command needs its name in the right list as well as a handler, or check refuses it.
constexpr std::array<std::string_view, 16> kPanel{
    "get_settings",     "set_setting",       "set_launch_at_login", "get_stats",
    "get_saved_links",  "delete_saved_link", "get_displays",        "get_hook_status",
    "set_source_hooks", "get_health",        "get_diagnostics",     "get_remote_setup",
    "get_app_version",  "check_for_updates", "install_update",      "open_contact",
};

constexpr std::array<std::string_view, 4> kOnboarding{
    "get_settings",
    "set_setting",
    "get_onboarding_state",
    "finish_onboarding",
};

}  // namespace

// The spans view constant arrays of static lifetime, so a caller may keep one. Labels match
// exactly.
std::span<const std::string_view> allowed_commands(std::string_view window) {
  if (window == "overlay") return kOverlay;
  if (window == "panel") return kPanel;
  if (window == "onboarding") return kOnboarding;
  return {};
}

Result<void> check(std::string_view window, std::string_view page_uri, std::string_view command) {
  auto list = allowed_commands(window);
  bool listed = std::find(list.begin(), list.end(), command) != list.end();
  // Both conditions must hold, and either failure gives the same text: card_action from the panel
  // fails even on a bundle page.
  if (!listed || !page_uri.starts_with(platform::pages::kPrefix))
    return Err{fmt::format("Command {} not allowed by ACL", command)};
  return ok();
}

}  // namespace zoplin::commands::acl
