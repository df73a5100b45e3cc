// Restarting into a newly installed version: the exit is handed to the main thread (a worker
// that ran the shutdown would wait on itself when the runtime joins its threads), the normal
// shutdown runs there, and the new program replaces the process with no descriptor inherited.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "context/app.hpp"
#include "util/result.hpp"

namespace zoplin::updater {

// The normal shutdown of a run (daemon, runtime), which start-up hands over.
using Shutdown = std::function<void(App&)>;
// Replaces the process with a program; answers only when that failed.
using Exec = std::function<Result<void>(const std::filesystem::path& program)>;

// Made by start-up: what a restart runs before it executes the new program.
struct RestartHook {
  Shutdown shutdown;
  Exec exec;
};

// Marks every descriptor above standard error close-on-exec and executes `program` with `args`
// after its own name. Answers the failure of exec.
Result<void> exec_with(const std::filesystem::path& program, const std::vector<std::string>& args);

// The running process's arguments after its program's name.
std::vector<std::string> own_arguments();

// exec_with the running process's arguments.
Result<void> exec_program(const std::filesystem::path& program);

// exec_program, leaving a watcher behind (start_watch.hpp) when `program` is an install's
// <root>/current/bin/zoplin and `current` names the version on trial there: the restart's exec.
Result<void> exec_watched(const std::filesystem::path& program);

// Posts the restart to the main thread: the program must be executable, then the hook's
// shutdown runs and the program is executed. When that exec fails, a version on trial there is
// rolled back and the running executable is executed again (a normal start of the version that
// ran), so the user keeps a working program; both failures are logged. `on_failure` gets the error
// (on the main thread) when there is no hook, the program cannot run, or both execs failed; after
// the last the shutdown has already run, so nothing of the run is left but its windows.
void restart(App& app, std::filesystem::path program,
             std::function<void(const std::string&)> on_failure);

}  // namespace zoplin::updater
