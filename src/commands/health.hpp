// Whether the program can hear the agents and make cards: the health record of the panel, the
// plain-text diagnostics report the user copies into a message, and the operating system's name
// in it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "context/app.hpp"
#include "util/json.hpp"

namespace zoplin::commands {

class Dispatcher;

struct HealthStatus {
  std::optional<std::string> daemon_error;
  std::optional<std::string> generation_error;
  std::optional<std::string> hook_error;
  // The last update that did not come up and was rolled back at start, with why; kept until
  // another update is installed.
  std::optional<std::string> update_error;
  bool no_sessions_yet = false;
};
void to_json(ordered_json& out, const HealthStatus& status);

// Where os-release(5) is looked for, in order.
std::vector<std::filesystem::path> os_release_files();

// PRETTY_NAME of the first readable os-release file, unquoted; "Linux" when none names one.
std::string os_pretty_name(const std::vector<std::filesystem::path>& files = os_release_files());

// Never fails: a failed query counts as no row. Holds the Db lock throughout, taking the error
// slots' locks one at a time inside it.
HealthStatus get_health(App& app);

// The thirteen-line report. Gathers the health record first (its lock is not re-entrant), then
// takes the lock for its own five statements. Never fails: a failed count shows 0, a missing text
// "-".
std::string get_diagnostics(
    App& app, const std::vector<std::filesystem::path>& os_release = os_release_files());

void register_health_commands(Dispatcher& d);

}  // namespace zoplin::commands
