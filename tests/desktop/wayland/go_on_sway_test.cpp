// Go under sway: the agent's terminal is raised through sway's IPC by the process the walk
// finds, a native Wayland terminal (foot) and an X11 one under XWayland (xterm) alike; the
// X11 request sway only marks urgent is logged as not raised.
#include <chrono>
#include <filesystem>
#include <fstream>

#include <gmock/gmock.h>

#include "desktop/main_loop.hpp"
#include "desktop/wayland/wayland_env.hpp"
#include "focus/raise.hpp"
#include "focus/session_activator.hpp"
#include "platform/gtk/x11_terminal_activator.hpp"
#include "support/fake_app.hpp"
#include "support/test_env.hpp"
#include "util/system.hpp"

namespace zoplin::test {
namespace {

using namespace std::chrono_literals;
using ::testing::Contains;

// A terminal window and the shell inside it, which stands for the agent.
struct Terminal {
  Background process;
  std::uint32_t agent = 0;
  std::uint32_t pid() const { return static_cast<std::uint32_t>(process.pid()); }
};

class SwayGo : public WaylandTest {
 protected:
  // `argv` runs a program whose last arguments are a shell command; the shell writes its pid.
  Terminal start(std::vector<std::string> argv) {
    const auto file = dir_.path() / ("agent" + std::to_string(++started_));
    argv.insert(argv.end(), {"sh", "-c", "echo $$ > " + file.string() + "; exec sleep 600"});
    Terminal t{Background(argv)};
    EXPECT_TRUE(run_until([&] { return sway().window_of(t.pid()).has_value(); }, 10s));
    EXPECT_TRUE(run_until(
        [&] {
          std::ifstream(file) >> t.agent;
          return t.agent != 0;
        },
        10s));
    return t;
  }
  std::string activated(const Terminal& t, bool ok) const {
    return "[zoplin][focus] activate pid=" + std::to_string(t.pid()) +
           " ok=" + (ok ? "true" : "false");
  }

  TempDir dir_;
  FakeApp app_;
  int started_ = 0;
};

TEST_F(SwayGo, RaisesANativeAndAnXWaylandTerminalByTheAgentsProcess) {
  Terminal foot = start({"foot"});
  Terminal xterm = start({"xterm", "-e"});
  // The session's activator, chosen from its environment as at start.
  const focus::Environment env = [](const char* name) { return util::env_var(name); };
  app_.app().platform().terminal_activator =
      focus::session_activator(focus::compositor_of(env), env, [](std::optional<std::string> why) {
        return std::make_unique<platform::gtk::X11TerminalActivator>(std::move(why));
      });
  ASSERT_EQ(app_.app().platform().terminal_activator->method(), "sway-ipc");

  for (const Terminal* target : {&foot, &xterm, &foot}) {
    const Terminal& other = target == &foot ? xterm : foot;
    ASSERT_TRUE(sway().command("[pid=" + std::to_string(other.pid()) + "] focus"));
    ASSERT_EQ(sway().focused_pid(), other.pid());
    LogCapture log;
    EXPECT_TRUE(focus::focus_gui_ancestor(app_.app(), target->agent));
    EXPECT_EQ(sway().focused_pid(), target->pid());
    EXPECT_THAT(log.lines(), Contains(activated(*target, true)));
  }

  // A process of no window: nothing is raised, the focus stays.
  LogCapture log;
  EXPECT_FALSE(focus::focus_gui_ancestor(app_.app(), static_cast<std::uint32_t>(::getpid())));
  EXPECT_THAT(log.lines(), Contains("[zoplin][focus] no GUI ancestor found from pid=" +
                                    std::to_string(::getpid())));
  EXPECT_EQ(sway().focused_pid(), foot.pid());
}

TEST_F(SwayGo, AnX11RequestSwayOnlyMarksUrgentIsLoggedAsNotRaised) {
  Terminal xterm = start({"xterm", "-e"});
  Terminal foot = start({"foot"});
  ASSERT_EQ(sway().focused_pid(), foot.pid());
  app_.app().platform().terminal_activator =
      std::make_unique<platform::gtk::X11TerminalActivator>();
  LogCapture log;
  EXPECT_FALSE(focus::focus_gui_ancestor(app_.app(), xterm.agent));
  // The agent names xterm's window through the WINDOWID it was started with.
  EXPECT_THAT(log.lines(), Contains("[zoplin][focus] activate pid=" + std::to_string(xterm.agent) +
                                    " ok=false"));
  EXPECT_EQ(sway().focused_pid(), foot.pid());
}

}  // namespace
}  // namespace zoplin::test
