// The Wayland tests' process-wide compositor session (the one this program was built for), with
// GTK opened on its XWayland display as the program opens it, and the fixture that leaves a test
// out when the session is not up (failed on CI, skipped elsewhere, as the X session's tests).
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "desktop/desktop_env.hpp"
#include "desktop/wayland/compositor_session.hpp"
#include "desktop/wayland/sway_ipc.hpp"

namespace zoplin::test {

// Empty when the session is up; else why it is not.
const std::string& wayland_unavailable();
// The running session; only while wayland_unavailable() is empty.
CompositorSession& compositor_session();
// Sway's IPC; only under sway, while the session is up.
SwayIpc& sway();

class WaylandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (wayland_unavailable().empty()) return;
    if (session_required()) FAIL() << wayland_unavailable();
    GTEST_SKIP() << wayland_unavailable();
  }
};

}  // namespace zoplin::test
