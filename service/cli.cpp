// Parsing the command line.
#include "service/cli.hpp"

#include <fmt/format.h>

namespace zoplin::service {

// Walks the arguments left to right, filling Options and stopping at the first error; a repeated
// option keeps its last value, and --help does not end the walk, so a later bad argument still
// fails.
Result<Options> parse_options(std::span<const char* const> args) {
  Options options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string arg = args[i];
    if (arg == "--help" || arg == "-h") {
      options.help = true;
      continue;
    }
    if (arg != "--config" && arg != "--listen") return Err{fmt::format("unknown option {:?}", arg)};
    if (i + 1 == args.size()) return Err{fmt::format("{} needs a value", arg)};
    const std::string value = args[++i];
    if (arg == "--config") {
      options.config = value;
    } else {
      TRY_ASSIGN(options.listen, parse_listen(value));
    }
  }
  return options;
}

}  // namespace zoplin::service
