// The process environment and errno texts, read in ways that are safe from any thread.
#pragma once

#include <optional>
#include <string>

namespace zoplin::util {

// The value of an environment variable, copied, or nothing when it is unset. The program never
// changes its own environment once threads run, so reading it from any thread is safe.
std::optional<std::string> env_var(const char* name);

// The text of an errno value (thread-safe, unlike strerror).
std::string errno_text(int err);

// The home directory of the user the process runs as, from the password database (thread-safe
// getpwuid_r); nothing when it has none.
std::optional<std::string> passwd_home();

}  // namespace zoplin::util
