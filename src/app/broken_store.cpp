// Keeping an unreadable store under another name.
#include "app/broken_store.hpp"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <string>
#include <system_error>

#include <fmt/format.h>

namespace zoplin::app {
namespace fs = std::filesystem;

// Recognises the start-up error of a store that is not a database, and renames such a store with
// its companions. move_store_aside builds a time-stamped name, has free_name pick a variant not
// yet in use, then renames the main file before -wal and -shm.
bool store_is_not_a_database(std::string_view start_error) {
  // SQLite's text for SQLITE_NOTADB.
  return start_error.find("file is not a database") != std::string_view::npos;
}

namespace {

std::string stamp(util::SysTime now) {
  std::time_t secs = std::chrono::system_clock::to_time_t(
      std::chrono::time_point_cast<std::chrono::system_clock::duration>(now));
  std::tm tm{};
  localtime_r(&secs, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &tm);
  return text;
}

bool taken(const fs::path& name) {
  std::error_code ec;
  // A dangling link counts as taken, since its target is not looked at.
  return fs::symlink_status(name, ec).type() != fs::file_type::not_found;
}

// The first of "<base>", "<base>-1", … that neither it nor its -wal or -shm companion takes.
fs::path free_name(const fs::path& base) {
  // When only "x-wal" exists, "x" is refused and "x-1" is tried, so the moved store is not paired
  // with a foreign companion.
  auto free = [](const fs::path& p) {
    return !taken(p) && !taken(p.native() + "-wal") && !taken(p.native() + "-shm");
  };
  if (free(base)) return base;
  for (int i = 1;; ++i)
    if (fs::path candidate = base.native() + "-" + std::to_string(i); free(candidate))
      return candidate;
}

}  // namespace

Result<fs::path> move_store_aside(const fs::path& store, util::SysTime now) {
  const fs::path target = free_name(store.native() + ".broken-" + stamp(now));
  // rename silently replaces an existing file, hence the free name; when it fails here, nothing
  // has moved yet.
  if (std::rename(store.c_str(), target.c_str()) != 0)
    return Err{fmt::format("cannot move {} aside: {}", store.string(),
                           std::generic_category().message(errno))};
  for (const char* suffix : {"-wal", "-shm"}) {
    const fs::path from = store.native() + suffix;
    // SQLite normally removes both files on a clean close, so their absence is no error.
    if (!taken(from)) continue;
    if (std::rename(from.c_str(), (target.native() + suffix).c_str()) != 0)
      return Err{fmt::format("cannot move {} aside: {}", from.string(),
                             std::generic_category().message(errno))};
  }
  return target;
}

}  // namespace zoplin::app
