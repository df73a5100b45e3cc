// The focus_session command: the page's Go button for a session (the raise itself is focus/'s).
#pragma once

#include <string>

#include "commands/args.hpp"

namespace zoplin::commands {

class Dispatcher;

struct FocusSessionArgs {
  std::string session_id;
  static Result<FocusSessionArgs> read(const ArgReader& r);
};

void register_focus_commands(Dispatcher& d);

}  // namespace zoplin::commands
