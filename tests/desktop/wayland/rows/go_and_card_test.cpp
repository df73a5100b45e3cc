// The card and Go under each compositor, read back from its XWayland server as the user meets
// them: the card lands in its corner and leaves the active window as it was, and Go raises the
// X11 terminal (xterm) and the native one (foot, or weston's) where the compositor lets another
// program raise it, or says why not where it does not. Weston's X window manager raises neither:
// it lists no clients (_NET_CLIENT_LIST) and ignores activation requests, though it names
// _NET_ACTIVE_WINDOW among what it supports.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "desktop/main_loop.hpp"
#include "desktop/overlay_app_rig.hpp"
#include "desktop/wayland/card_corners.hpp"
#include "desktop/wayland/rows/x_server_view.hpp"
#include "desktop/wayland/terminal.hpp"
#include "desktop/wayland/wayland_env.hpp"
#include "focus/raise.hpp"
#include "platform/gtk/gtk_main_thread.hpp"
#include "support/fake_app.hpp"
#include "support/test_env.hpp"

namespace zoplin::test {
namespace {

using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

// What the compositor lets Go do, and what Go says where it cannot.
struct Expected {
  // The native terminal, run with the program to run in it (see start_terminal).
  std::vector<std::string> native;
  const char* method;
  bool raises_xterm;
  bool raises_native;
  // The line logged for a native window it cannot raise; empty where it raises them.
  const char* refusal;
};

Expected expected_under(HeadlessCompositor compositor) {
  // foot dies of a division by zero on KWin's virtual output, which has no physical size.
  if (compositor == HeadlessCompositor::kwin)
    return {{"weston-terminal", "--shell="}, "kwin-scripting", true, true, ""};
  if (compositor == HeadlessCompositor::weston)
    return {{"weston-terminal", "--shell="},
            "ewmh",
            false,
            false,
            "[zoplin][focus] tried ewmh: weston lets no other program raise a window, an X11 one "
            "included"};
  return {{"foot"},
          "ewmh",
          true,
          false,
          "[zoplin][focus] tried ewmh: GNOME Shell lets no other program raise a Wayland window "
          "(not without an extension); only X11 windows can be"};
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& line : lines) out += (out.empty() ? "" : " | ") + line;
  return out;
}

// Go found no window of the agent's to raise, and said why the session keeps it from finding one
// the first time only (`said`: an earlier Go of the run did).
void expect_refused(const LogCapture& log, std::uint32_t agent, const Expected& expected,
                    bool& said) {
  EXPECT_THAT(log.lines(),
              Contains("[zoplin][focus] no GUI ancestor found from pid=" + std::to_string(agent)));
  if (said) {
    EXPECT_THAT(log.lines(), Not(Contains(expected.refusal)));
  } else {
    EXPECT_THAT(log.lines(), Contains(expected.refusal));
  }
  said = true;
}

class Rows : public WaylandTest {
 protected:
  void SetUp() override {
    WaylandTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(x_.open());
  }
  // An xterm, active once it shows.
  Terminal start_xterm() {
    return start_terminal({"xterm", "-e"}, next_pid_file(), [&](const Terminal& t) {
      const unsigned long w = x_.window_of(t.pid());
      return w != 0 && x_.active() == w;
    });
  }
  // A native terminal, active once it shows: the X server's active window goes away from
  // `before`.
  Terminal start_native(const Expected& expected, unsigned long before) {
    return start_terminal(expected.native, next_pid_file(),
                          [&](const Terminal&) { return x_.active() != before; });
  }
  std::filesystem::path next_pid_file() {
    return dir_.path() / ("agent" + std::to_string(++started_));
  }

  TempDir dir_;
  XServerView x_;
  int started_ = 0;
};

TEST_F(Rows, EachCardLandsInItsCornerAndTheActiveWindowStays) {
  Terminal xterm = start_xterm();
  const unsigned long active = x_.window_of(xterm.pid());
  ASSERT_NE(active, 0u);
  ASSERT_EQ(x_.active(), active);
  platform::gtk::GtkMainThread main;
  OverlayAppRig rig(main);
  for (const auto& c : kCardCorners) {
    SCOPED_TRACE(c.corner);
    RecordProperty(c.corner, show_in_corner(rig, c));
    // The compositor had its time to hand the focus to the new window, if it were to.
    run_until([] { return false; }, 500ms);
    EXPECT_EQ(x_.active(), active) << "the card took the focus";
    rig.dismiss();
  }
}

TEST_F(Rows, GoRaisesTheTerminalsTheCompositorLetsItRaise) {
  const Expected expected = expected_under(compositor_under_test());
  Terminal xterm = start_xterm();
  const unsigned long xterm_window = x_.window_of(xterm.pid());
  Terminal native = start_native(expected, xterm_window);
  FakeApp app;
  app.app().platform().terminal_activator = activator_of_the_session();
  ASSERT_EQ(app.app().platform().terminal_activator->method(), expected.method);
  bool refusal_said = false;

  {
    SCOPED_TRACE("xterm, from the native terminal");
    const unsigned long before = x_.active();
    ASSERT_NE(before, xterm_window);
    LogCapture log;
    EXPECT_EQ(focus::focus_gui_ancestor(app.app(), xterm.agent), expected.raises_xterm);
    if (expected.raises_xterm) {
      EXPECT_EQ(x_.active(), xterm_window);
      // Through EWMH the agent itself names xterm's window, by the WINDOWID it was started with.
      const std::uint32_t named =
          std::string(expected.method) == "ewmh" ? xterm.agent : xterm.pid();
      EXPECT_THAT(log.lines(), Contains(activated_line(named, true)));
      // Raised by the session's own method, not by a fallback after it failed.
      EXPECT_THAT(log.lines(), Not(Contains(HasSubstr("trying"))));
    } else {
      expect_refused(log, xterm.agent, expected, refusal_said);
      EXPECT_EQ(x_.active(), before);
    }
    RecordProperty("go_xterm", joined(log.lines()));
  }
  {
    SCOPED_TRACE(expected.raises_xterm ? "the native terminal, from xterm"
                                       : "the native terminal, from itself");
    const unsigned long before = x_.active();
    if (expected.raises_xterm) {
      ASSERT_EQ(before, xterm_window);
    }
    LogCapture log;
    EXPECT_EQ(focus::focus_gui_ancestor(app.app(), native.agent), expected.raises_native);
    if (expected.raises_native) {
      // A native window holds the focus: no X window is active.
      EXPECT_TRUE(run_until([&] { return x_.active() != xterm_window; }, 2s));
      EXPECT_THAT(log.lines(), Contains(activated_line(native.pid(), true)));
    } else {
      EXPECT_EQ(x_.active(), before);
      expect_refused(log, native.agent, expected, refusal_said);
    }
    RecordProperty("go_native", joined(log.lines()));
  }
}

}  // namespace
}  // namespace zoplin::test
