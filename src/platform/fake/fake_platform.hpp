// A whole platform in memory; each fake records what it was asked to do.
#pragma once

#include "platform/fake/fake_events.hpp"
#include "platform/fake/fake_floating_panel.hpp"
#include "platform/fake/fake_link_opener.hpp"
#include "platform/fake/fake_login_launch.hpp"
#include "platform/fake/fake_main_thread.hpp"
#include "platform/fake/fake_monitors.hpp"
#include "platform/fake/fake_page_bridge.hpp"
#include "platform/fake/fake_paths.hpp"
#include "platform/fake/fake_terminal_activator.hpp"
#include "platform/fake/fake_tray.hpp"
#include "platform/fake/fake_windows.hpp"
#include "platform/platform.hpp"

namespace zoplin::platform::fake {

// Builds a Platform whose files live under root and whose desktop is the fakes of this folder;
// the calling thread is its main thread.
Platform make_platform(const std::filesystem::path& root);

// The fakes inside a platform made by make_platform.
FakeMainThread& main_thread(Platform& p);
FakeEvents& events(Platform& p);
FakeFloatingPanel& overlay_panel(Platform& p);
FakeMonitors& monitors(Platform& p);
FakeTray& tray(Platform& p);
FakeWindows& windows(Platform& p);
FakePageBridge& page_bridge(Platform& p);
FakeLoginLaunch& login_launch(Platform& p);
FakeLinkOpener& link_opener(Platform& p);
FakeTerminalActivator& terminal_activator(Platform& p);

// Makes the events, the overlay panel and the tray of a platform made by make_platform write what
// they receive to the log ("[zoplin][platform] …"), so a run without a desktop can be followed.
void set_echo(Platform& p, bool on);

}  // namespace zoplin::platform::fake
