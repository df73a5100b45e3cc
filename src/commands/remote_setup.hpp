// The text that sets up the hook on a remote machine reached over SSH: it writes the hook script
// and the daemon token into ~/.zoplin there and adds our three hooks to Claude Code's settings,
// which the remote forwards back to this computer's daemon port.
#pragma once

#include <string>
#include <string_view>

#include "context/app.hpp"

namespace zoplin::commands {

class Dispatcher;

// Closes the here-document that carries the script.
inline constexpr std::string_view kHookDelimiter = "ZOPLIN_HOOK_EOF";

// The set-up text for this token and hook script. A script without a final line feed gets one,
// so the delimiter stands on a line of its own; a script with a line equal to the delimiter (it
// would end the here-document early and run the rest as commands) is refused, as is a token that
// is not lowercase hexadecimal.
Result<std::string> remote_setup_text(std::string_view token, std::string_view script);

// With the daemon's token and the bundled script; "daemon token not ready" before the daemon made
// its token.
Result<std::string> get_remote_setup(App& app);

}  // namespace zoplin::commands
