// The watch over a new version's first start. The restart into it replaces the process with the
// new program (same process id, the old run's lock, display and threads gone with the exec), so
// the old version keeps no process of its own there; just before that exec it leaves a watcher
// behind: its own program, started afresh in a session of its own as
// `zoplin --watch-update-start PID ROOT VERSION -- ARGS…`. The watcher looks a few times a second:
// once the trial of VERSION is over (the new run came up) it ends; when process PID ends first,
// `current` goes back to the replaced version and the watcher becomes that version's program,
// started with ARGS; after kWatchLimit it leaves the new run on its trial and ends.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace zoplin::updater::start_watch {

namespace fs = std::filesystem;

inline constexpr const char* kFlag = "--watch-update-start";
inline constexpr std::chrono::seconds kWatchLimit{120};
inline constexpr std::chrono::milliseconds kLook{200};

// What the watcher is told.
struct Watch {
  pid_t pid = 0;
  fs::path root;
  std::string version;
  std::vector<std::string> args;  // the watched run's arguments after its program's name
};

// The watcher's command line, its program first.
std::vector<std::string> command_line(const fs::path& watcher_program, const Watch& watch);
// The watch named by a command line that begins with kFlag after the program's name.
Result<Watch> parse(int argc, const char* const* argv);

// How a process ended, read from /proc: nothing while it runs. A process already reaped says
// only that it is gone.
std::optional<std::string> ended(pid_t pid);

// Starts the watcher for `watch` from this process (the one about to execute the new program)
// and answers once it has executed, so that it holds none of this run's descriptors marked
// close-on-exec.
Result<void> spawn(const fs::path& watcher_program, const Watch& watch);

// The watcher's run; answers the exit status (it executes the replaced version instead when the
// watched run ended before it was up). `sleep` and `exec` are seams for tests.
struct Seams {
  std::function<void(std::chrono::milliseconds)> sleep;
  std::function<Result<void>(const fs::path&, const std::vector<std::string>&)> exec;
  std::chrono::steady_clock::duration limit = kWatchLimit;
};
int run(const Watch& watch, const Seams& seams);
int main(int argc, char** argv);

}  // namespace zoplin::updater::start_watch
