// The Wayland tests' process-wide sway session, with GTK opened on its XWayland display as the
// program opens it, and the fixture that skips a test when sway or its clients are missing (never
// on CI, where scripts/bootstrap installs them).
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "desktop/wayland/sway_session.hpp"

namespace zoplin::test {

// Empty when the session is up; else why it is not.
const std::string& wayland_unavailable();
// The running session; only while wayland_unavailable() is empty.
SwaySession& sway();

class WaylandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!wayland_unavailable().empty()) GTEST_SKIP() << wayland_unavailable();
  }
};

}  // namespace zoplin::test
