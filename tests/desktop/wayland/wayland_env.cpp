// Starts the compositor and GTK once for the test process; the session's variables are the
// process's, as in a program started inside the session.
#include "desktop/wayland/wayland_env.hpp"

#include <list>
#include <memory>

#include "platform/gtk/gtk_platform.hpp"
#include "support/test_env.hpp"

namespace zoplin::test {
namespace {

// One compositor serves the whole test program: a global gtest environment starts it before the
// first test, sets the session's variables in this process and opens GTK on it. What the accessors
// hand out lives in function-local statics, filled in SetUp and emptied in TearDown. The reason
// text is the shared verdict: it stays empty only if each step succeeded, and otherwise the
// fixture keeps the tests from touching the session.
std::string& reason() {
  static std::string text;
  return text;
}

std::unique_ptr<CompositorSession>& running() {
  static std::unique_ptr<CompositorSession> s;
  return s;
}

std::unique_ptr<SwayIpc>& sway_ipc() {
  static std::unique_ptr<SwayIpc> ipc;
  return ipc;
}

class WaylandEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    const HeadlessCompositor compositor = compositor_under_test();
    auto missing = missing_tools(compositor);
    if (!missing.empty()) {
      std::string names;
      for (const auto& m : missing) names += " " + m;
      reason() = "Wayland test programs missing (scripts/bootstrap installs them):" + names;
      return;
    }
    try {
      running() = std::make_unique<CompositorSession>(compositor);
      // The IPC client looks for its socket when constructed, so the compositor has to be up
      // first; a throw from either ends in the same reason.
      if (compositor == HeadlessCompositor::sway)
        sway_ipc() = std::make_unique<SwayIpc>(running()->runtime_dir());
    } catch (const std::exception& e) {
      reason() = std::string(names_of(compositor).program) + " did not start: " + e.what();
      return;
    }
    const CompositorSession& s = *running();
    // The variables are set only once the compositor has started, and before open_display, since
    // GTK finds its display through them.
    vars_.emplace_back("DISPLAY", s.x_display().c_str());
    vars_.emplace_back("WAYLAND_DISPLAY", s.wayland_display().c_str());
    vars_.emplace_back("XDG_RUNTIME_DIR", s.runtime_dir().c_str());
    vars_.emplace_back("XDG_SESSION_TYPE", "wayland");
    vars_.emplace_back("XDG_CURRENT_DESKTOP", names_of(compositor).desktop);
    if (sway_ipc()) vars_.emplace_back("SWAYSOCK", sway_ipc()->socket().c_str());
    if (!s.x_authority().empty()) vars_.emplace_back("XAUTHORITY", s.x_authority().c_str());
    if (!s.bus_address().empty())
      vars_.emplace_back("DBUS_SESSION_BUS_ADDRESS", s.bus_address().c_str());
    int argc = 0;
    char** argv = nullptr;
    if (auto opened = platform::gtk::open_display(&argc, &argv, "com.zoplin.test"); !opened) {
      reason() = opened.error();
      return;
    }
  }
  void TearDown() override {
    // The variables are dropped while the session they name still runs; the compositor goes last.
    vars_.clear();
    sway_ipc().reset();
    running().reset();
  }

 private:
  // A list leaves its elements where they are as it grows, so no entry is moved or copied after it
  // was built.
  std::list<ScopedEnv> vars_;
};

// This runs during static initialisation, ahead of RUN_ALL_TESTS. gtest takes ownership of the
// object and deletes it.
[[maybe_unused]] auto* const environment =
    ::testing::AddGlobalTestEnvironment(new WaylandEnvironment);

}  // namespace

const std::string& wayland_unavailable() { return reason(); }
CompositorSession& compositor_session() { return *running(); }
SwayIpc& sway() { return *sway_ipc(); }

}  // namespace zoplin::test
