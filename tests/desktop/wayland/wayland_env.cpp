// Starts sway and GTK once for the test process; the session's variables are the process's, as
// in a program started inside the session.
#include "desktop/wayland/wayland_env.hpp"

#include <list>
#include <memory>

#include "platform/gtk/gtk_platform.hpp"
#include "support/test_env.hpp"

namespace zoplin::test {
namespace {

std::string& reason() {
  static std::string text;
  return text;
}

std::unique_ptr<SwaySession>& session() {
  static std::unique_ptr<SwaySession> s;
  return s;
}

class WaylandEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    auto missing = missing_wayland_tools();
    if (!missing.empty()) {
      std::string names;
      for (const auto& m : missing) names += " " + m;
      reason() = "Wayland test programs missing (scripts/bootstrap installs them):" + names;
      return;
    }
    try {
      session() = std::make_unique<SwaySession>();
    } catch (const std::exception& e) {
      reason() = std::string("sway did not start: ") + e.what();
      return;
    }
    const SwaySession& s = *session();
    vars_.emplace_back("DISPLAY", s.x_display().c_str());
    vars_.emplace_back("WAYLAND_DISPLAY", s.wayland_display().c_str());
    vars_.emplace_back("XDG_RUNTIME_DIR", s.runtime_dir().c_str());
    vars_.emplace_back("SWAYSOCK", s.ipc_socket().c_str());
    vars_.emplace_back("XDG_SESSION_TYPE", "wayland");
    vars_.emplace_back("XDG_CURRENT_DESKTOP", "sway");
    int argc = 0;
    char** argv = nullptr;
    if (auto opened = platform::gtk::open_display(&argc, &argv, "com.zoplin.test"); !opened) {
      reason() = opened.error();
      return;
    }
  }
  void TearDown() override {
    vars_.clear();
    session().reset();
  }

 private:
  std::list<ScopedEnv> vars_;
};

[[maybe_unused]] auto* const environment =
    ::testing::AddGlobalTestEnvironment(new WaylandEnvironment);

}  // namespace

const std::string& wayland_unavailable() { return reason(); }
SwaySession& sway() { return *session(); }

}  // namespace zoplin::test
