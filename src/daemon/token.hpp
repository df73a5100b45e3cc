// The daemon's per-launch access token: 24 random bytes as 48 lowercase hex characters, written
// to daemon_token in the per-user directory where the hook scripts read it at every call.
#pragma once

#include <string>
#include <string_view>

#include "platform/paths.hpp"
#include "util/result.hpp"

namespace zoplin::daemon::auth {

inline constexpr std::size_t kTokenLength = 48;

// A new token; the token file (in the per-user directory under `paths`' home) is replaced
// atomically with mode 0600 from its first byte. Without a home directory, or when the file
// cannot be written, the token lives in memory only: a file that could not be replaced is removed
// (a stale token would only get the hooks refused) and the failure's text goes to `file_error`
// when given; the daemon still serves. An error only when the random source fails.
Result<std::string> init_token(const platform::Paths& paths, std::string* file_error = nullptr);

// Removes the token file when it still holds this process's token (at a clean shutdown, so the
// hooks stop posting to the port). A crash leaves it behind.
void remove_token_file(const platform::Paths& paths);

// Removes the token file whatever it holds: for the instance whose daemon could not start, since
// no copy of ours serves the token in it.
void remove_stale_token_file(const platform::Paths& paths);

// The process-wide token: empty until set; a second set keeps the first value.
void set_token(std::string token);
std::string_view token();

// Forgets the process-wide token, so that one process can serve again with a new one (tests that
// start several daemons). Only while no server runs: the views `token()` gave point into it.
void reset_token();

}  // namespace zoplin::daemon::auth
