// Starts the X session and GTK once for the test process.
#include "desktop/desktop_env.hpp"

#include <memory>

#include "platform/gtk/gtk_platform.hpp"
#include "support/x_session.hpp"

namespace zoplin::test {
namespace {

// Stays empty unless a step of SetUp fails, and that emptiness is what tells the fixture the
// desktop is up.
std::string& reason() {
  static std::string text;
  return text;
}

std::unique_ptr<XSession>& session() {
  static std::unique_ptr<XSession> s;
  return s;
}

class DesktopEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    auto missing = missing_desktop_tools();
    if (!missing.empty()) {
      std::string names;
      for (const auto& m : missing) names += " " + m;
      reason() = "desktop test programs missing (scripts/bootstrap installs them):" + names;
      return;
    }
    // An exception caught here becomes a reason, so each test's fixture decides between skipping
    // and failing.
    try {
      session() = std::make_unique<XSession>();
    } catch (const std::exception& e) {
      reason() = std::string("X session did not start: ") + e.what();
      return;
    }
    int argc = 0;
    char** argv = nullptr;
    // GTK can connect only once the X server is running, hence after the session. If this fails,
    // the session stays up until TearDown.
    if (auto opened = platform::gtk::open_display(&argc, &argv, "com.zoplin.test"); !opened) {
      reason() = opened.error();
      return;
    }
  }
  void TearDown() override { session().reset(); }
};

// Registered during static initialisation, before the tests run; Google Test owns the object and
// deletes it.
[[maybe_unused]] auto* const environment =
    ::testing::AddGlobalTestEnvironment(new DesktopEnvironment);

}  // namespace

const std::string& desktop_unavailable() { return reason(); }
XSession& x_session() { return *session(); }

}  // namespace zoplin::test
