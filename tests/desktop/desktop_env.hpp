// The desktop tests' process-wide X session and GTK, and the fixture that leaves a test out when
// the session is not up.
#pragma once

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

namespace zoplin::test {

class XSession;

// Empty when the session is up; else why it is not.
const std::string& desktop_unavailable();
// The running session; only while desktop_unavailable() is empty.
XSession& x_session();

// Whether a test whose session is not up fails rather than skips: on CI, where scripts/bootstrap
// installs every program, a session that does not come up is a fault, and skipped tests would let
// the run pass without testing the desktop at all. Elsewhere a program may simply be missing.
inline bool session_required() { return std::getenv("CI") != nullptr; }

class DesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (desktop_unavailable().empty()) return;
    if (session_required()) FAIL() << desktop_unavailable();
    GTEST_SKIP() << desktop_unavailable();
  }
};

}  // namespace zoplin::test
