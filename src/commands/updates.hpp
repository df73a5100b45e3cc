// The update commands of the panel's About section: the version check against the service and
// the install of the newest release, which restarts into it.
#pragma once

#include <optional>
#include <string>

#include "commands/dispatcher.hpp"
#include "util/json.hpp"

namespace zoplin::commands {

struct UpdateCheck {
  std::string current;
  std::optional<std::string> latest;
  bool update_available = false;
  bool checked = false;
  std::optional<std::string> download_url;

  // The record with its keys in the order above.
  ordered_json to_json() const;
};

// GET "/version" of the product's service within 5 s: `checked` only for a 2xx answer whose body
// (at most 64 KiB) is a JSON object with a string `version` of at most 64 bytes. Blocking.
UpdateCheck check_version(std::string_view current);

// Adds `check_for_updates` and `install_update`; both run on the runtime's blocking pool.
void register_update_commands(Dispatcher& dispatcher);

}  // namespace zoplin::commands
