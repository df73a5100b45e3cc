// The desktop tests' process-wide X session and GTK, and the fixture that skips a test when the
// session's programs are missing (never on CI, where scripts/bootstrap installs them).
#pragma once

#include <string>

#include <gtest/gtest.h>

namespace zoplin::test {

class XSession;

// Empty when the session is up; else why it is not.
const std::string& desktop_unavailable();
// The running session; only while desktop_unavailable() is empty.
XSession& x_session();

class DesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!desktop_unavailable().empty()) GTEST_SKIP() << desktop_unavailable();
  }
};

}  // namespace zoplin::test
