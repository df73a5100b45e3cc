// A private X display for the desktop tests: Xvfb (or Xorg's dummy driver) on a free display
// number, the openbox window manager and the xcompmgr compositor, started by the test and stopped
// with it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zoplin::test {

class TempDir;

// A background program, stopped and reaped when the holder goes.
class Background {
 public:
  Background() = default;
  // Standard output and error go to `output`; `extra_fd`, when not -1, is the child's
  // descriptor 3.
  explicit Background(const std::vector<std::string>& argv, int extra_fd = -1,
                      const std::string& output = "/dev/null");
  Background(Background&& o) noexcept;
  Background& operator=(Background&& o) noexcept;
  ~Background();
  pid_t pid() const { return pid_; }
  bool running() const;
  // Stops the program now (SIGTERM, SIGKILL after `grace`); answers its exit status (128 + signal
  // when a signal ended it, -1 when it had to be killed).
  int stop(std::chrono::milliseconds grace = std::chrono::seconds(2));
  // Waits for the program to end by itself; -1 when it did not within `timeout` (then killed).
  int wait_exit(std::chrono::milliseconds timeout);

 private:
  pid_t pid_ = -1;
};

// An executable of that name is in PATH.
bool on_path(const std::string& name);
// Where PATH finds the program; empty when it does not. A name with a slash is itself.
std::string find_on_path(const std::string& name);

// The tools the desktop tests need, those missing from PATH.
std::vector<std::string> missing_desktop_tools();

// Starts an X server with `-displayfd 3` appended, its output in `log`; answers its display number
// ("" when it gave none within ten seconds).
std::string start_x_server(std::vector<std::string> argv, Background& server,
                           const std::filesystem::path& log);

// The X server under a session. Xvfb has one RandR output; Xorg with the dummy video driver has
// sixteen, so a test can make several monitors (it runs as root, on no VT of its own).
enum class XServer { xvfb, xorg_dummy };

// Empty when Xorg and its dummy driver can run here; else why not.
std::string xorg_dummy_unavailable();

class XSession {
 public:
  // Starts the display and sets DISPLAY (put back when the session ends); throws when it does not
  // come up, twice. The dummy server starts with one 1280x800 monitor.
  explicit XSession(XServer server = XServer::xvfb);
  ~XSession();
  XSession(const XSession&) = delete;
  XSession& operator=(const XSession&) = delete;
  const std::string& display() const { return display_; }
  // Starts trayer, an XEmbed system tray; stopped with the session.
  void start_tray();
  // Ends or starts the compositor (xcompmgr), for what a desktop without one shows; the caller
  // waits for its clients to notice.
  void stop_compositor();
  void start_compositor();

 private:
  // One try: the server, then openbox on it.
  void start(XServer server);

  std::string display_;
  std::optional<std::string> old_display_;
  // The servers' output, the dummy server's configuration and log.
  std::unique_ptr<TempDir> work_dir_;
  Background server_, wm_, compositor_, tray_;
};

// The root window's property as xprop prints it ("" when xprop fails).
std::string xprop(const std::string& window, const std::string& property);

}  // namespace zoplin::test
