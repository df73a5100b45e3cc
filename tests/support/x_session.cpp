// Starting and stopping the virtual display and its companions.
#include "support/x_session.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>
#include <utility>

#include "support/test_env.hpp"
#include "util/process.hpp"

extern char** environ;

namespace zoplin::test {
namespace {

using namespace std::chrono_literals;

// Waits until `check` holds, at most `timeout`.
template <class F>
bool poll_for(F check, std::chrono::milliseconds timeout) {
  auto until = std::chrono::steady_clock::now() + timeout;
  while (!check()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

}  // namespace

std::string find_on_path(const std::string& name) {
  if (name.find('/') != std::string::npos) return ::access(name.c_str(), X_OK) == 0 ? name : "";
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    auto end = dirs.find(':', start);
    auto dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const auto candidate = std::filesystem::path(dir) / name;
    if (!dir.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return "";
}

namespace {

// Runs in the child between fork and exec: only async-signal-safe calls. The kernel kills the
// child when the thread that started it ends, so a test binary that crashed or was ended by its
// time-out leaves no display server, window manager or terminal behind (they held their display
// numbers and piled up over a run); a parent already gone before the call would leave the child
// orphaned, hence the check after it.
[[noreturn]] void exec_background(pid_t parent, const char* path, char* const* argv, int out_fd,
                                  int extra_fd) {
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) _exit(127);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  if (::dup2(out_fd, 1) < 0 || ::dup2(out_fd, 2) < 0) _exit(127);
  // dup2 onto itself keeps the close-on-exec flag, which has to go for the program to get it.
  if (extra_fd >= 0 && (extra_fd == 3 ? ::fcntl(3, F_SETFD, 0) : ::dup2(extra_fd, 3)) < 0)
    _exit(127);
  ::execve(path, argv, environ);
  _exit(127);
}

}  // namespace

bool on_path(const std::string& name) { return !find_on_path(name).empty(); }

Background::Background(const std::vector<std::string>& argv, int extra_fd,
                       const std::string& output) {
  const std::string path = argv.empty() ? "" : find_on_path(argv[0]);
  if (path.empty()) throw std::runtime_error("cannot start " + (argv.empty() ? "" : argv[0]));
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const int out_fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (out_fd < 0) throw std::runtime_error("cannot start " + argv[0] + ": cannot open " + output);
  const pid_t parent = ::getpid();
  pid_ = ::fork();
  if (pid_ == 0) exec_background(parent, path.c_str(), args.data(), out_fd, extra_fd);
  ::close(out_fd);
  if (pid_ < 0) throw std::runtime_error("cannot start " + argv[0]);
}

Background::Background(Background&& o) noexcept : pid_(std::exchange(o.pid_, -1)) {}

Background& Background::operator=(Background&& o) noexcept {
  if (this != &o) {
    stop();
    pid_ = std::exchange(o.pid_, -1);
  }
  return *this;
}

Background::~Background() { stop(); }

bool Background::running() const {
  if (pid_ < 0) return false;
  int status = 0;
  return ::waitpid(pid_, &status, WNOHANG) == 0;
}

int Background::wait_exit(std::chrono::milliseconds timeout) {
  if (pid_ < 0) return -1;
  auto until = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    if (std::chrono::steady_clock::now() > until) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      pid_ = -1;
      return -1;
    }
    std::this_thread::sleep_for(10ms);
  }
}

int Background::stop(std::chrono::milliseconds grace) {
  if (pid_ < 0) return -1;
  ::kill(pid_, SIGTERM);
  return wait_exit(grace);
}

std::vector<std::string> missing_desktop_tools() {
  std::vector<std::string> missing;
  for (const char* tool : {"Xvfb", "openbox", "xcompmgr", "trayer", "xprop", "xdotool", "import"})
    if (!on_path(tool)) missing.push_back(tool);
  return missing;
}

namespace {

// The dummy driver's screen: one monitor at first, room for more beside it. Input devices are not
// looked for (the session has none; XTest still works) and the system's configuration snippets
// are not read.
constexpr const char* kDummyConfig = R"(Section "ServerFlags"
  Option "AutoAddDevices" "false"
  Option "AutoEnableDevices" "false"
  Option "DontVTSwitch" "true"
EndSection
Section "Device"
  Identifier "dummy"
  Driver "dummy"
  VideoRam 65536
EndSection
Section "Monitor"
  Identifier "monitor"
  HorizSync 5.0-1000.0
  VertRefresh 5.0-200.0
EndSection
Section "Screen"
  Identifier "screen"
  Device "dummy"
  Monitor "monitor"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Modes "1280x800" "1024x768"
    Virtual 4096 2048
  EndSubSection
EndSection
)";

constexpr const char* kDummyDriver = "/usr/lib/xorg/modules/drivers/dummy_drv.so";

}  // namespace

std::string start_x_server(std::vector<std::string> argv, Background& server,
                           const std::filesystem::path& log) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  argv.insert(argv.end(), {"-displayfd", "3"});
  server = Background(argv, fds[1], log.string());
  ::close(fds[1]);
  pollfd p{fds[0], POLLIN, 0};
  std::string number;
  while (::poll(&p, 1, 10000) > 0) {
    char c;
    if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
    number.push_back(c);
  }
  ::close(fds[0]);
  return number;
}

std::string xorg_dummy_unavailable() {
  if (!on_path("Xorg")) return "Xorg is missing (scripts/bootstrap installs xserver-xorg-core)";
  if (::access(kDummyDriver, R_OK) != 0)
    return "Xorg's dummy driver is missing (scripts/bootstrap installs xserver-xorg-video-dummy)";
  if (::geteuid() != 0) return "Xorg runs without a display device only as root";
  return "";
}

XSession::XSession(XServer server) {
  if (const char* old = std::getenv("DISPLAY")) old_display_ = old;
  // Under load on two cores a server now and then gave its display number and could not be
  // reached a moment later (openbox: "Failed to open the display"): the session starts once more
  // with a server of its own before the tests are failed, with both tries' reasons.
  std::string first;
  for (int attempt = 1;; ++attempt) {
    try {
      start(server);
      return;
    } catch (const std::exception& e) {
      wm_.stop();
      server_.stop();
      if (attempt == 2) throw std::runtime_error(first + "; started again: " + e.what());
      first = e.what();
    }
  }
}

void XSession::start(XServer server) {
  work_dir_ = std::make_unique<TempDir>();
  const auto& dir = work_dir_->path();
  const auto server_log = dir / "server.log";
  std::string number;
  if (server == XServer::xvfb) {
    number = start_x_server({"Xvfb", "-screen", "0", "1280x800x24", "-nolisten", "tcp",
                             "+extension", "RANDR", "+extension", "Composite"},
                            server_, server_log);
  } else {
    std::filesystem::create_directory(dir / "conf.d");
    write_file(dir / "xorg.conf", kDummyConfig);
    // -sharevts: the server takes no VT of its own, so two sessions may run at once.
    number = start_x_server(
        {"Xorg", "-config", (dir / "xorg.conf").string(), "-configdir", (dir / "conf.d").string(),
         "-logfile", (dir / "Xorg.log").string(), "-noreset", "-sharevts", "-novtswitch",
         "-nolisten", "tcp", "+extension", "RANDR", "+extension", "Composite"},
        server_, server_log);
  }
  if (number.empty())
    throw std::runtime_error("the X server gave no display number: " + read_file(server_log));
  display_ = ":" + number;
  ::setenv("DISPLAY", display_.c_str(), 1);
  ::unsetenv("WAYLAND_DISPLAY");
  const auto wm_log = dir / "openbox.log";
  wm_ = Background({"openbox", "--sm-disable"}, -1, wm_log.string());
  // Seconds on a loaded two-core machine, where the other tests, the release loop among them,
  // run beside this one; the bound is only reached when openbox fails.
  if (!poll_for(
          [this] {
            return !wm_.running() ||
                   xprop("root", "_NET_SUPPORTING_WM_CHECK").find("window id") != std::string::npos;
          },
          30s) ||
      !wm_.running())
    throw std::runtime_error(
        std::string(wm_.running() ? "openbox did not come up in 30 s"
                                  : "openbox ended at its start") +
        " on " + display_ + ": " + read_file(wm_log) +
        (server_.running() ? " (the X server runs)" : " (the X server ended)") +
        "; the X server: " + read_file(server_log));
  start_compositor();
}

void XSession::stop_compositor() { compositor_.stop(); }

void XSession::start_compositor() {
  if (compositor_.running()) return;
  compositor_ = Background({"xcompmgr"});
  std::this_thread::sleep_for(300ms);
}

XSession::~XSession() {
  tray_.stop();
  compositor_.stop();
  wm_.stop();
  server_.stop();
  if (old_display_)
    ::setenv("DISPLAY", old_display_->c_str(), 1);
  else
    ::unsetenv("DISPLAY");
}

void XSession::start_tray() {
  tray_ = Background({"trayer", "--edge", "top", "--align", "right", "--width", "10"});
}

std::string xprop(const std::string& window, const std::string& property) {
  std::vector<std::string> argv{"xprop"};
  if (window == "root")
    argv.push_back("-root");
  else
    argv.insert(argv.end(), {"-id", window});
  argv.push_back(property);
  util::RunOptions options;
  options.timeout = 5s;
  auto out = util::run_process(argv, options);
  return out && out->success() ? out->out : "";
}

}  // namespace zoplin::test
