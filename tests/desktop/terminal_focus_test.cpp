// Raising an agent's terminal on a real EWMH window manager: a terminal-like client whose child
// process stands for the agent's shell, found through the parent walk (or the WINDOWID it was
// started with), switched to and activated; and the same through a tmux client on a private
// socket.
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>

#include <gmock/gmock.h>

#include "commands/focus.hpp"
#include "desktop/desktop_env.hpp"
#include "desktop/main_loop.hpp"
#include "focus/tmux.hpp"
#include "platform/gtk/x11_terminal_activator.hpp"
#include "support/fake_app.hpp"
#include "support/x_session.hpp"
#include "util/process.hpp"

namespace zoplin::commands {
namespace {

using namespace std::chrono_literals;
using ::testing::Contains;

// The number in xprop's "…: window id # 0x…" or "… = 3" output.
std::optional<unsigned long> xprop_number(const std::string& window, const std::string& property) {
  const std::string out = test::xprop(window, property);
  auto hex = out.find("0x");
  if (hex != std::string::npos) return std::stoul(out.substr(hex), nullptr, 16);
  auto eq = out.find("= ");
  if (eq != std::string::npos) return std::stoul(out.substr(eq + 2));
  return std::nullopt;
}

// Runs a tool of the test and answers whether it succeeded.
bool run(const std::vector<std::string>& argv) {
  auto out = util::run_process(argv);
  return out && out->success();
}

std::optional<unsigned long> active_window() { return xprop_number("root", "_NET_ACTIVE_WINDOW"); }

// A running terminal stub: its window and its child's pid.
struct Terminal {
  test::Background process;
  unsigned long window = 0;
  std::uint32_t child = 0;
};

class TerminalFocus : public test::DesktopTest {
 protected:
  void SetUp() override {
    test::DesktopTest::SetUp();
    if (IsSkipped()) return;
    app_.app().platform().terminal_activator =
        std::make_unique<platform::gtk::X11TerminalActivator>();
  }

  Terminal start_terminal(bool with_windowid, const std::vector<std::string>& child) {
    const auto out = dir_.path() / ("stub" + std::to_string(++started_));
    std::vector<std::string> argv{ZOPLIN_TERMINAL_STUB, out.string(),
                                  with_windowid ? "with-windowid" : "no-windowid"};
    argv.insert(argv.end(), child.begin(), child.end());
    Terminal t{test::Background(argv)};
    EXPECT_TRUE(test::run_until([&] { return std::filesystem::exists(out); }, 10s));
    std::ifstream(out) >> t.window >> t.child;
    // Managed and focused, as a newly mapped window is under openbox; on a loaded machine the
    // window manager may map it without the focus, which the setup then gives it by hand.
    if (!test::run_until([&] { return active_window() == t.window; }, 5s))
      run({"xdotool", "windowactivate", std::to_string(t.window)});
    EXPECT_TRUE(test::run_until([&] { return active_window() == t.window; }, 20s));
    return t;
  }

  bool raised(unsigned long window) {
    return test::run_until([&] { return active_window() == window; }, 10s);
  }

  test::TempDir dir_;
  test::FakeApp app_;
  int started_ = 0;
};

TEST_F(TerminalFocus, RaisesTheTerminalOfAChildProcessByItsWindowPid) {
  Terminal first = start_terminal(false, {"sleep", "600"});
  Terminal second = start_terminal(false, {"sleep", "600"});
  ASSERT_NE(first.window, second.window);
  test::LogCapture log;
  EXPECT_TRUE(focus_gui_ancestor(app_.app(), first.child));
  EXPECT_TRUE(raised(first.window));
  EXPECT_THAT(
      log.lines(),
      Contains("[zoplin][focus] activate pid=" + std::to_string(first.process.pid()) + " ok=true"));
}

TEST_F(TerminalFocus, TakesTheWindowIdTheChildWasStartedWithAndSwitchesDesktop) {
  Terminal first = start_terminal(true, {"sleep", "600"});
  Terminal second = start_terminal(false, {"sleep", "600"});
  const auto desktops = xprop_number("root", "_NET_NUMBER_OF_DESKTOPS");
  const bool switching = desktops && *desktops > 1;
  if (switching) {
    ASSERT_TRUE(run({"xdotool", "set_desktop_for_window", std::to_string(first.window), "1"}));
    ASSERT_TRUE(test::run_until(
        [&] { return xprop_number(std::to_string(first.window), "_NET_WM_DESKTOP") == 1UL; }, 10s));
  }
  test::LogCapture log;
  EXPECT_TRUE(focus_gui_ancestor(app_.app(), first.child));
  EXPECT_TRUE(raised(first.window));
  // The child itself names the window: the walk ends at its first step.
  EXPECT_THAT(log.lines(),
              Contains("[zoplin][focus] activate pid=" + std::to_string(first.child) + " ok=true"));
  if (switching) {
    EXPECT_EQ(xprop_number("root", "_NET_CURRENT_DESKTOP"), 1UL);
  }
  (void)run({"xdotool", "set_desktop", "0"});
}

TEST_F(TerminalFocus, AProcessWithoutAWindowIsNotRaised) {
  test::LogCapture log;
  EXPECT_FALSE(focus_gui_ancestor(app_.app(), static_cast<std::uint32_t>(::getpid())));
  EXPECT_THAT(log.lines(), Contains("[zoplin][focus] no GUI ancestor found from pid=" +
                                    std::to_string(::getpid())));
  // A window id that is no window at all: the X error is trapped, the process lives on.
  EXPECT_FALSE(app_.app().platform().terminal_activator->activate(0x7ffffff0));
  EXPECT_FALSE(app_.app().platform().terminal_activator->window_of(1, 0x7ffffff0));
}

TEST_F(TerminalFocus, RaisesTheTerminalWhereTheTmuxClientRuns) {
  if (!test::on_path("tmux") || !test::on_path("script"))
    GTEST_SKIP() << "tmux or script is not installed";
  const std::string socket = (dir_.path() / "tmux.sock").string();
  ASSERT_TRUE(run({"tmux", "-S", socket, "-f", "/dev/null", "new-session", "-d", "-s", "agents",
                   "-x", "80", "-y", "24", "sleep 600"}));
  auto pane = focus::tmux::tmux_out(socket, {"display", "-p", "-t", "agents", "#{pane_id}"});
  ASSERT_TRUE(pane && !pane->empty());
  Terminal with_client = start_terminal(
      false, {"script", "-qfc", "tmux -S " + socket + " attach -t agents", "/dev/null"});
  Terminal other = start_terminal(false, {"sleep", "600"});
  ASSERT_TRUE(test::run_until(
      [&] {
        auto clients = focus::tmux::tmux_out(socket, {"list-clients", "-F", "#{client_pid}"});
        return clients && !clients->empty();
      },
      10s));

  auto ref = focus::tmux::parse(socket, *pane);
  ASSERT_TRUE(ref);
  auto client = focus::tmux::reveal(*ref);
  ASSERT_TRUE(client);
  EXPECT_TRUE(focus_gui_ancestor(app_.app(), *client));
  EXPECT_TRUE(raised(with_client.window));
  (void)run({"tmux", "-S", socket, "kill-server"});
}

}  // namespace
}  // namespace zoplin::commands
