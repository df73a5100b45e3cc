// The groups of the command table.
#include "commands/table.hpp"

#include "commands/api_key.hpp"
#include "commands/cards.hpp"
#include "commands/decks.hpp"
#include "commands/dispatcher.hpp"
#include "commands/displays.hpp"
#include "commands/focus.hpp"
#include "commands/health.hpp"
#include "commands/info.hpp"
#include "commands/links.hpp"
#include "commands/onboarding.hpp"
#include "commands/saved_links.hpp"
#include "commands/settings.hpp"
#include "commands/updates.hpp"

namespace zoplin::commands {

// Hands one dispatcher to each feature group in turn, and the groups add their named commands to
// it, such as get_saved_links or check_for_updates. A new group needs its header included above
// and its call here, or this function leaves its commands out.
void register_all(Dispatcher& d) {
  register_card_commands(d);
  register_settings_commands(d);
  register_deck_commands(d);
  register_saved_link_commands(d);
  register_display_commands(d);
  register_link_commands(d);
  register_api_key_commands(d);
  register_info_commands(d);
  register_update_commands(d);
  register_focus_commands(d);
  register_onboarding_commands(d);
  register_health_commands(d);
}

}  // namespace zoplin::commands
