// Starting the headless compositor: what each one is run with, and the start-up they share. Each
// runs a small script once its XWayland is up (sway's exec, KWin's and mutter's session program,
// weston's autolaunch), which lets root in and writes the display's name: that file is the sign the
// session is ready.
#include "desktop/wayland/compositor_session.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <thread>

#include "support/test_env.hpp"

namespace zoplin::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// nobody and nogroup on Debian.
constexpr uid_t kNobody = 65534;
// A compositor and its XWayland take seconds on a loaded two-core machine; more than this is a
// start that hangs.
constexpr auto kStartTimeout = 40s;

bool wait_for(const std::function<bool()>& check, std::chrono::milliseconds timeout) {
  auto until = std::chrono::steady_clock::now() + timeout;
  while (!check()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// The program run as nobody when the test runs as root, else as it is. `reads_root_files`: it
// may read what the test's user writes for it alone (KWin loads the scripts Go writes, mode
// 0600, as in a session where both are the same user).
std::vector<std::string> as_session_user(std::vector<std::string> argv,
                                         bool reads_root_files = false) {
  if (::geteuid() != 0) return argv;
  std::vector<std::string> out{"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  if (reads_root_files)
    out.insert(out.end(), {"--inh-caps=+dac_read_search", "--ambient-caps=+dac_read_search"});
  out.insert(out.end(), argv.begin(), argv.end());
  return out;
}

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

bool needs_bus(HeadlessCompositor c) {
  return c == HeadlessCompositor::kwin || c == HeadlessCompositor::mutter;
}

// Any user may connect: the compositor's user owns the bus, the test's user calls on it.
std::string bus_config(const fs::path& socket) {
  return "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
         " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
         "<busconfig>\n"
         "  <type>session</type>\n"
         "  <listen>unix:path=" +
         socket.string() +
         "</listen>\n"
         "  <auth>EXTERNAL</auth>\n"
         "  <policy context=\"default\">\n"
         "    <allow user=\"*\"/>\n"
         "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
         "    <allow eavesdrop=\"true\"/>\n"
         "    <allow own=\"*\"/>\n"
         "  </policy>\n"
         "</busconfig>\n";
}

// The compositor's command line and the files it reads, written into `dir`; `ready` is the
// script to run once the session is up.
std::vector<std::string> compositor_command(HeadlessCompositor c, const fs::path& dir,
                                            const fs::path& ready,
                                            const std::string& nested_display) {
  const std::string w = std::to_string(CompositorSession::kWidth);
  const std::string h = std::to_string(CompositorSession::kHeight);
  switch (c) {
    case HeadlessCompositor::sway: {
      const fs::path config = dir / "sway.config";
      write_file(config,
                 "xwayland enable\n"
                 "output HEADLESS-1 resolution " +
                     w + "x" + h +
                     " position 0 0\n"
                     "default_border none\n"
                     "exec " +
                     ready.string() + "\n");
      return {
          "WLR_BACKENDS=headless", "WLR_LIBINPUT_NO_DEVICES=1", "WLR_RENDERER=pixman", "sway", "-c",
          config.string()};
    }
    case HeadlessCompositor::kwin: {
      // Debian's kwin_wayland carries a file capability, so its exec fails wherever that cannot
      // be granted (under a changed user, in a container); a copy carries none.
      const fs::path copy = dir / "kwin_wayland";
      fs::copy_file(find_on_path("kwin_wayland"), copy);
      fs::permissions(copy, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec |
                                fs::perms::group_read | fs::perms::others_read);
      // KWin hands its screenshots only to the programs its desktop files name; the tests are
      // none of them.
      return {"KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1",
              copy.string(),
              "--virtual",
              "--xwayland",
              "--width",
              w,
              "--height",
              h,
              ready.string()};
    }
    case HeadlessCompositor::mutter:
      return {"mutter",    "--headless", "--wayland",   "--virtual-monitor",
              w + "x" + h, "--",         ready.string()};
    case HeadlessCompositor::weston: {
      // Its desktop shell with the default panel, which the card keeps below.
      const fs::path config = dir / "weston.ini";
      write_file(config, "[core]\nxwayland=true\n[autolaunch]\npath=" + ready.string() + "\n");
      // No idle time: the screen is never locked under a long test.
      return {"DISPLAY=" + nested_display,
              "weston",
              "--backend=x11-backend.so",
              "--use-pixman",
              "--width=" + w,
              "--height=" + h,
              "--idle-time=0",
              "--config=" + config.string()};
    }
  }
  return {};
}

}  // namespace

HeadlessCompositor compositor_under_test() {
  const std::string name = ZOPLIN_COMPOSITOR;
  if (name == "kwin") return HeadlessCompositor::kwin;
  if (name == "mutter") return HeadlessCompositor::mutter;
  if (name == "weston") return HeadlessCompositor::weston;
  return HeadlessCompositor::sway;
}

CompositorNames names_of(HeadlessCompositor compositor) {
  switch (compositor) {
    case HeadlessCompositor::sway:
      return {"sway", "sway"};
    case HeadlessCompositor::kwin:
      return {"kwin_wayland", "KDE"};
    case HeadlessCompositor::mutter:
      return {"mutter", "GNOME"};
    case HeadlessCompositor::weston:
      return {"weston", nullptr};
  }
  return {"", ""};
}

int top_panel_height(HeadlessCompositor compositor) {
  return compositor == HeadlessCompositor::weston ? 32 : 0;
}

std::vector<std::string> missing_tools(HeadlessCompositor compositor) {
  std::vector<std::string> tools{
      names_of(compositor).program, "Xwayland", "foot", "xterm", "xhost", "setpriv"};
  if (compositor == HeadlessCompositor::sway) tools.insert(tools.end(), {"swaymsg", "wtype"});
  if (needs_bus(compositor)) tools.push_back("dbus-daemon");
  if (compositor == HeadlessCompositor::kwin || compositor == HeadlessCompositor::weston)
    tools.push_back("weston-terminal");
  if (compositor == HeadlessCompositor::weston) tools.push_back("Xvfb");
  std::vector<std::string> missing;
  for (const auto& tool : tools)
    if (!on_path(tool)) missing.push_back(tool);
  return missing;
}

CompositorSession::CompositorSession(HeadlessCompositor compositor) : compositor_(compositor) {
  try {
    start();
    return;
  } catch (const std::exception& first) {
    const std::string first_error = first.what();
    stop();
    try {
      start();
    } catch (const std::exception& second) {
      stop();
      throw std::runtime_error(std::string("twice: ") + first_error + "\nthen: " + second.what());
    }
  }
}

CompositorSession::~CompositorSession() { stop(); }

std::string CompositorSession::log() const { return read_file(dir_ / "compositor.log"); }

void CompositorSession::start() {
  // Not under the test's private temporary root: nobody must reach the runtime directory.
  std::string pattern = (fs::temp_directory_path() /
                         ("zoplin-" + std::string(names_of(compositor_).program) + "-XXXXXX"))
                            .string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  dir_ = pattern;
  fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec,
                  fs::perm_options::replace);
  runtime_dir_ = dir_ / "run";
  fs::create_directory(runtime_dir_);
  fs::permissions(runtime_dir_, fs::perms::owner_all, fs::perm_options::replace);
  const fs::path display_file = dir_ / "display";
  const fs::path authority_file = dir_ / "xauthority";
  const fs::path ready = dir_ / "ready";
  write_file(ready,
             "#!/bin/sh\n" +
                 std::string(::geteuid() == 0 ? "xhost +si:localuser:root || exit 1\n" : "") +
                 "printenv XAUTHORITY > " + authority_file.string() +
                 "\n"
                 "printenv DISPLAY > " +
                 display_file.string() + ".part && mv " + display_file.string() + ".part " +
                 display_file.string() + "\n" +
                 // mutter ends with its session's program: that stays until mutter goes.
                 (compositor_ == HeadlessCompositor::mutter ? "exec tail --pid=$PPID -f /dev/null\n"
                                                            : ""));
  fs::permissions(ready, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
  if (compositor_ == HeadlessCompositor::weston) start_nested_x();
  const std::vector<std::string> command =
      compositor_command(compositor_, dir_, ready, nested_display_);
  if (::geteuid() == 0) {
    // XWayland, run by nobody, would make a missing X socket directory its own.
    if (fs::create_directories("/tmp/.X11-unix"))
      fs::permissions("/tmp/.X11-unix", fs::perms::all | fs::perms::sticky_bit,
                      fs::perm_options::replace);
    for (const auto& entry : fs::recursive_directory_iterator(dir_))
      if (::chown(entry.path().c_str(), kNobody, kNobody) != 0)
        throw std::runtime_error("chown failed");
    if (::chown(dir_.c_str(), kNobody, kNobody) != 0) throw std::runtime_error("chown failed");
  }
  std::vector<std::string> argv{"env",
                                "-u",
                                "DISPLAY",
                                "-u",
                                "WAYLAND_DISPLAY",
                                "-u",
                                "SWAYSOCK",
                                "-u",
                                "XAUTHORITY",
                                "-u",
                                "DBUS_SESSION_BUS_ADDRESS",
                                "HOME=" + dir_.string(),
                                "XDG_RUNTIME_DIR=" + runtime_dir_.string()};
  if (needs_bus(compositor_)) {
    const fs::path socket = runtime_dir_ / "bus";
    const fs::path config = dir_ / "bus.conf";
    write_file(config, bus_config(socket));
    bus_ =
        Background(as_session_user({"dbus-daemon", "--nofork", "--config-file=" + config.string()}),
                   -1, (dir_ / "bus.log").string());
    if (!wait_for([&] { return fs::exists(socket); }, kStartTimeout))
      throw std::runtime_error("the session bus did not come up: " + read_file(dir_ / "bus.log"));
    bus_address_ = "unix:path=" + socket.string();
    argv.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus_address_);
  }
  argv.insert(argv.end(), command.begin(), command.end());
  compositor_process_ = Background(as_session_user(argv, compositor_ == HeadlessCompositor::kwin),
                                   -1, (dir_ / "compositor.log").string());
  wait_for(
      [&] {
        if (!compositor_process_.running()) return true;
        for (const auto& entry : fs::directory_iterator(runtime_dir_)) {
          const std::string name = entry.path().filename().string();
          if (name.starts_with("wayland-") && !name.ends_with(".lock")) wayland_display_ = name;
        }
        if (fs::exists(display_file)) x_display_ = trimmed(read_file(display_file));
        return !wayland_display_.empty() && !x_display_.empty();
      },
      kStartTimeout);
  if (wayland_display_.empty() || x_display_.empty())
    throw std::runtime_error(std::string(names_of(compositor_).program) +
                             (compositor_process_.running() ? " did not come up: " : " ended: ") +
                             log());
  x_authority_ = trimmed(read_file(authority_file));
}

void CompositorSession::start_nested_x() {
  nested_display_ =
      ":" + start_x_server({"Xvfb", "-screen", "0",
                            std::to_string(kWidth) + "x" + std::to_string(kHeight) + "x24",
                            "-nolisten", "tcp"},
                           nested_x_, (dir_ / "xvfb.log").string());
  if (nested_display_ == ":")
    throw std::runtime_error("weston's X server gave no display number: " +
                             read_file(dir_ / "xvfb.log"));
  if (::geteuid() == 0) {
    Background let_in({"env", "DISPLAY=" + nested_display_, "xhost", "+si:localuser:nobody"});
    if (let_in.wait_exit(10s) != 0) throw std::runtime_error("xhost failed on weston's X server");
  }
  // Weston takes for XWayland the first display number without a lock file, and gives up when
  // that number's socket is there and not its own to replace: a server that took no lock, or
  // shares the socket directory but not /tmp. Those numbers are locked for the session, as their
  // servers should have, so weston passes them by.
  for (int n = 0; n < 64; ++n) {
    const fs::path lock = "/tmp/.X" + std::to_string(n) + "-lock";
    std::error_code ec;
    if (fs::exists(lock, ec)) continue;
    if (!fs::exists("/tmp/.X11-unix/X" + std::to_string(n), ec)) break;
    const int fd = ::open(lock.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0444);
    if (fd < 0) continue;
    char pid[16];
    const int size = std::snprintf(pid, sizeof pid, "%10d\n", static_cast<int>(::getpid()));
    const bool written = ::write(fd, pid, size) == size;
    ::close(fd);
    if (!written) throw std::runtime_error("cannot write " + lock.string());
    held_locks_.push_back(lock);
  }
}

void CompositorSession::stop() {
  compositor_process_.stop();
  nested_x_.stop();
  bus_.stop();
  std::error_code ec;
  for (const auto& lock : held_locks_) fs::remove(lock, ec);
  held_locks_.clear();
  nested_display_.clear();
  wayland_display_.clear();
  x_display_.clear();
  x_authority_.clear();
  bus_address_.clear();
  if (!dir_.empty()) fs::remove_all(dir_, ec);
}

}  // namespace zoplin::test
