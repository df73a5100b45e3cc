// The restart's hop to the main thread, the shutdown and the exec.
#include "updater/restart.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "updater/layout.hpp"
#include "updater/prune.hpp"
#include "updater/start_watch.hpp"
#include "updater/trial.hpp"
#include "util/files.hpp"
#include "util/log.hpp"

namespace zoplin::updater {
namespace {

// Replaces the running process with another program and carries its arguments over. restart posts
// one task to the main thread that checks the program, runs the shutdown and executes; a
// successful exec does not come back, so what follows it is recovery: a rollback, then a second
// exec of the running executable. The exec functions here all end in exec_with, and exec_watched
// first starts a watcher when the target is on trial.
constexpr std::size_t kMaxCmdline = 1 << 20;

// Descriptors are marked instead of closed because the process still needs them if the exec fails.
void mark_close_on_exec() {
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) {
    // Without /proc, every possible descriptor.
    for (int fd = 3, max = static_cast<int>(::sysconf(_SC_OPEN_MAX)); fd < max; ++fd)
      ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    return;
  }
  const int own = ::dirfd(dir);
  // NOLINTNEXTLINE(concurrency-mt-unsafe): this directory stream is read by this thread alone
  while (const dirent* e = ::readdir(dir)) {
    // The entries "." and ".." turn into 0 here and are dropped by the test for descriptors above
    // 2.
    int fd = std::atoi(e->d_name);
    if (fd > 2 && fd != own) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  ::closedir(dir);
}

// The running process's arguments, the program's name first.
std::vector<std::string> arguments() {
  auto text = util::files::read_all("/proc/self/cmdline", kMaxCmdline);
  std::vector<std::string> out;
  if (!text) return out;
  std::string_view rest(*text);
  // Each argument ends in a NUL, so "a\0\0b\0" gives "a", an empty argument and "b"; the empty one
  // must survive the restart.
  while (!rest.empty()) {
    auto nul = rest.find('\0');
    out.emplace_back(rest.substr(0, nul));
    if (nul == std::string_view::npos) break;
    rest.remove_prefix(nul + 1);
  }
  return out;
}

// A newly installed version whose program could not even be executed is no program for the
// launchers either: `current` goes back to the version it replaced.
void roll_back_unstartable(const std::filesystem::path& program, const std::string& why) {
  auto at = layout::root_of_launcher(program);
  // Nothing is rolled back for a program that is not an install's launcher, nor for a version that
  // is not on trial.
  if (!at) return;
  const auto& root = *at;
  auto state = trial::read(root);
  if (!state || !state->on_trial()) return;
  FsSteps steps;
  if (auto r =
          trial::roll_back(root, *state, fmt::format("it could not be started: {}", why), steps);
      !r)
    util::log::infof("update", "{} not rolled back: {}", state->version, r.error());
}

}  // namespace

std::vector<std::string> own_arguments() {
  auto args = arguments();
  // The list is empty when /proc/self/cmdline could not be read, and erasing from an empty vector
  // is undefined.
  if (!args.empty()) args.erase(args.begin());
  return args;
}

Result<void> exec_with(const std::filesystem::path& program, const std::vector<std::string>& args) {
  std::vector<std::string> all;
  all.reserve(args.size() + 1);
  all.push_back(program.string());
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  argv.reserve(all.size() + 1);
  // These pointers refer into the strings of `all`, which must not change or go away before execv.
  // The null after them ends the list.
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  mark_close_on_exec();
  ::execv(program.c_str(), argv.data());
  return Err{fmt::format("could not start {}: {}", program.string(),
                         std::generic_category().message(errno))};
}

Result<void> exec_program(const std::filesystem::path& program) {
  return exec_with(program, own_arguments());
}

Result<void> exec_watched(const std::filesystem::path& program) {
  auto args = own_arguments();
  auto root = layout::root_of_launcher(program);
  auto state = root ? trial::read(*root) : std::nullopt;
  // `state` is only set when `root` is, so dereferencing `root` is valid. The version on trial
  // must also be the one `current` names, or the watcher would watch the wrong start.
  if (state && state->on_trial() && current_version_dir(*root) == state->version) {
    // exec_with marks again later, but the watcher starts before that, so the open descriptors
    // need the flag now.
    mark_close_on_exec();
    auto self = layout::running_executable();
    // An exec keeps the process id, so the id handed over here is also that of the new program.
    auto watcher = self ? start_watch::spawn(*self, {::getpid(), *root, state->version, args})
                        : Result<void>(Err{self.error()});
    // Unwatched, the new version's own start count still undoes it at its third launch.
    if (!watcher)
      util::log::infof("update", "the start of {} is not watched: {}", state->version,
                       watcher.error());
  }
  return exec_with(program, args);
}

void restart(App& app, std::filesystem::path program,
             std::function<void(const std::string&)> on_failure) {
  auto hook = app.try_state<RestartHook>();
  // `app` is captured by reference and must outlive the posted task; the hook and the path travel
  // with it.
  auto run = [&app, hook, program = std::move(program), on_failure = std::move(on_failure)] {
    if (!hook) return on_failure("the application cannot restart itself here");
    // Tested before the shutdown, so a program that cannot run leaves the present run intact.
    if (::access(program.c_str(), X_OK) != 0)
      return on_failure(fmt::format("{} cannot be run: {}", program.string(),
                                    std::generic_category().message(errno)));
    if (hook->shutdown) hook->shutdown(app);
    const Exec exec = hook->exec ? hook->exec : Exec(exec_watched);
    auto r = exec(program);
    if (r) return;  // an exec that returns did not replace the process (a test's)
    util::log::infof("update", "restart into {} failed: {}", program.string(), r.error());
    // The rollback has to come before the second exec, since nothing after that runs once it
    // succeeds.
    roll_back_unstartable(program, r.error());
    auto self = layout::running_executable();
    if (!self) return on_failure(r.error());
    util::log::infof("update", "starting {} again", self->string());
    auto again = exec(*self);
    if (again) return;
    util::log::infof("update", "could not start {} again: {}", self->string(), again.error());
    // The caller gets the first error, the reason the new version did not start; the second is
    // only logged.
    on_failure(r.error());
  };
  // If the post is refused, the task does not run and `on_failure` is not called.
  if (!app.platform().main_thread->post_main(std::move(run)))
    util::log::info("update", "restart dropped: the event loop has ended");
}

}  // namespace zoplin::updater
