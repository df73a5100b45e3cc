// Go under sway: the agent's terminal is raised through sway's IPC by the process the walk
// finds, a native Wayland terminal (foot) and an X11 one under XWayland (xterm) alike; the
// X11 request sway only marks urgent is logged as not raised.
#include <chrono>

#include <gmock/gmock.h>

#include "desktop/wayland/terminal.hpp"
#include "desktop/wayland/wayland_env.hpp"
#include "focus/raise.hpp"
#include "platform/gtk/x11_terminal_activator.hpp"
#include "support/fake_app.hpp"
#include "support/test_env.hpp"

namespace zoplin::test {
namespace {

using namespace std::chrono_literals;
using ::testing::Contains;

class SwayGo : public WaylandTest {
 protected:
  Terminal start(std::vector<std::string> argv) {
    return start_terminal(std::move(argv), dir_.path() / ("agent" + std::to_string(++started_)),
                          [](const Terminal& t) { return sway().window_of(t.pid()).has_value(); });
  }

  TempDir dir_;
  FakeApp app_;
  int started_ = 0;
};

TEST_F(SwayGo, RaisesANativeAndAnXWaylandTerminalByTheAgentsProcess) {
  Terminal foot = start({"foot"});
  Terminal xterm = start({"xterm", "-e"});
  app_.app().platform().terminal_activator = activator_of_the_session();
  ASSERT_EQ(app_.app().platform().terminal_activator->method(), "sway-ipc");

  for (const Terminal* target : {&foot, &xterm, &foot}) {
    const Terminal& other = target == &foot ? xterm : foot;
    ASSERT_TRUE(sway().command("[pid=" + std::to_string(other.pid()) + "] focus"));
    ASSERT_EQ(sway().focused_pid(), other.pid());
    LogCapture log;
    EXPECT_TRUE(focus::focus_gui_ancestor(app_.app(), target->agent));
    EXPECT_EQ(sway().focused_pid(), target->pid());
    EXPECT_THAT(log.lines(), Contains(activated_line(target->pid(), true)));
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
