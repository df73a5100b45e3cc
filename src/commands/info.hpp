// The small read commands: liveness, the application's version, today's news progress and the
// statistics.
#pragma once

#include <optional>
#include <string>

#include "commands/args.hpp"
#include "context/app.hpp"

namespace zoplin::commands {

class Dispatcher;

struct GetStatsArgs {
  std::optional<std::string> range;
  static Result<GetStatsArgs> read(const ArgReader& r);
};

// The package version in semantic-version notation.
std::string get_app_version();

void register_info_commands(Dispatcher& d);

}  // namespace zoplin::commands
