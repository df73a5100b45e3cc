// Environment, errno and password-database reads.
#include "util/system.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>
#include <vector>

namespace zoplin::util {

std::optional<std::string> env_var(const char* name) {
  // NOLINTNEXTLINE(concurrency-mt-unsafe): nothing calls setenv or putenv once threads run.
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

std::string errno_text(int err) { return std::generic_category().message(err); }

std::optional<std::string> passwd_home() {
  long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when it has no figure, hence the fallback size. The strings of `entry` point
  // into this buffer, so the result must be copied out before returning.
  std::vector<char> buffer(hint > 0 ? static_cast<std::size_t>(hint) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  // A user without an entry is reported as success with `found` null, so the return code alone
  // does not settle it.
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
    return std::nullopt;
  if (!found->pw_dir || !*found->pw_dir) return std::nullopt;
  return std::string(found->pw_dir);
}

}  // namespace zoplin::util
