// The watcher: its spawn (two forks, so that it is no child of the new program, and an exec at
// once, since the process it leaves is multi-threaded) and its looks.
#include "updater/start_watch.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <sstream>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "updater/install.hpp"
#include "updater/layout.hpp"
#include "updater/prune.hpp"
#include "updater/restart.hpp"
#include "updater/trial.hpp"
#include "util/files.hpp"
#include "util/log.hpp"
#include "util/unique_fd.hpp"

namespace zoplin::updater::start_watch {
namespace {

constexpr std::size_t kMaxStat = 4096;
// Field 52 of /proc/PID/stat, the exit status of a process not yet reaped, counted from the state
// (field 3).
constexpr std::size_t kExitCodeAfterState = 49;

std::string errno_message() { return std::generic_category().message(errno); }

std::string how_it_ended(int status) {
  if (WIFSIGNALED(status))
    return fmt::format("it was killed by signal {} ({}) before it was up", WTERMSIG(status),
                       ::sigabbrev_np(WTERMSIG(status)) ? ::sigabbrev_np(WTERMSIG(status)) : "?");
  if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
    return fmt::format("it exited with status {} before it was up", WEXITSTATUS(status));
  return "it ended before it was up";
}

}  // namespace

std::vector<std::string> command_line(const fs::path& watcher_program, const Watch& watch) {
  std::vector<std::string> out = {
      watcher_program.string(), kFlag,         std::to_string(watch.pid),
      watch.root.string(),      watch.version, "--"};
  out.insert(out.end(), watch.args.begin(), watch.args.end());
  return out;
}

Result<Watch> parse(int argc, const char* const* argv) {
  if (argc < 6 || std::strcmp(argv[1], kFlag) != 0 || std::strcmp(argv[5], "--") != 0)
    return Err{fmt::format("usage: zoplin {} PID ROOT VERSION -- ARGS", kFlag)};
  Watch watch;
  std::string_view pid(argv[2]);
  auto [end, ec] = std::from_chars(pid.data(), pid.data() + pid.size(), watch.pid);
  if (ec != std::errc{} || end != pid.data() + pid.size() || watch.pid <= 0)
    return Err{fmt::format("no process id: {}", pid)};
  watch.root = argv[3];
  watch.version = argv[4];
  for (int i = 6; i < argc; ++i) watch.args.emplace_back(argv[i]);
  return watch;
}

std::optional<std::string> ended(pid_t pid) {
  auto text = util::files::read_if_exists(fmt::format("/proc/{}/stat", pid), kMaxStat);
  // A file that cannot be read now says nothing: only one that is gone means the process is.
  if (!text) return std::nullopt;
  if (!*text) return "it ended before it was up";
  // The name in parentheses may hold anything; the fields after the last ')' are plain.
  const auto close = (*text)->rfind(')');
  if (close == std::string::npos) return "it ended before it was up";
  std::istringstream fields((*text)->substr(close + 1));
  std::string state;
  fields >> state;
  if (state != "Z" && state != "X") return std::nullopt;
  std::string field;
  for (std::size_t i = 0; i < kExitCodeAfterState && fields >> field;) ++i;
  int status = 0;
  if (fields && !field.empty()) std::from_chars(field.data(), field.data() + field.size(), status);
  return how_it_ended(status);
}

Result<void> spawn(const fs::path& watcher_program, const Watch& watch) {
  // Built before the forks: between a fork of a multi-threaded process and its exec nothing but
  // async-signal-safe calls may run.
  auto args = command_line(watcher_program, watch);
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0)
    return Err{fmt::format("no pipe for the watcher: {}", errno_message())};
  util::UniqueFd read_end(pipe_fds[0]);
  util::UniqueFd write_end(pipe_fds[1]);
  const pid_t child = ::fork();
  if (child < 0) return Err{fmt::format("could not fork the watcher: {}", errno_message())};
  if (child == 0) {
    // Its child is the watcher, which init (or the session's subreaper) reaps.
    if (::fork() == 0) {
      ::setsid();
      ::execv(argv[0], argv.data());
    }
    ::_exit(0);
  }
  write_end.reset();
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // The write end closes with the watcher's exec (or its end): then it holds nothing of this run.
  char byte = 0;
  while (::read(read_end.get(), &byte, 1) < 0 && errno == EINTR) {
  }
  return ok();
}

int run(const Watch& watch, const Seams& seams) {
  const auto until = std::chrono::steady_clock::now() + seams.limit;
  for (;;) {
    auto state = trial::read(watch.root);
    if (!state || !state->on_trial() || state->version != watch.version) return 0;
    if (auto why = ended(watch.pid)) {
      FsSteps steps;
      if (auto r = trial::roll_back(watch.root, *state, *why, steps); !r) {
        util::log::infof("update", "{} not rolled back: {}", watch.version, r.error());
        return 1;
      }
      const auto program = layout::launcher(watch.root);
      util::log::infof("update", "starting {} again", state->replaced);
      auto r = seams.exec(program, watch.args);
      if (r) return 0;  // a test's exec
      util::log::infof("update", "could not start {}: {}", state->replaced, r.error());
      return 1;
    }
    if (std::chrono::steady_clock::now() >= until) {
      util::log::infof("update", "{} is not up after {} s: its next starts decide", watch.version,
                       std::chrono::duration_cast<std::chrono::seconds>(seams.limit).count());
      return 0;
    }
    seams.sleep(kLook);
  }
}

int main(int argc, char** argv) {
  auto watch = parse(argc, argv);
  if (!watch) {
    util::log::errorf("update", "{}", watch.error());
    return 2;
  }
  Seams seams;
  seams.sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
  seams.exec = exec_with;
  return run(*watch, seams);
}

}  // namespace zoplin::updater::start_watch
