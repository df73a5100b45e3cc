// The platform seam: every desktop facility the core uses, each behind its own small interface.
// One implementation drives the real desktop (platform/gtk), one lives in memory (platform/fake).
#pragma once

#include <memory>

#include "platform/events.hpp"
#include "platform/floating_panel.hpp"
#include "platform/link_opener.hpp"
#include "platform/login_launch.hpp"
#include "platform/main_thread.hpp"
#include "platform/monitors.hpp"
#include "platform/page_bridge.hpp"
#include "platform/paths.hpp"
#include "platform/secret_store.hpp"
#include "platform/terminal_activator.hpp"
#include "platform/tray.hpp"
#include "platform/windows.hpp"

namespace zoplin::platform {

struct Platform {
  std::unique_ptr<Paths> paths;
  std::unique_ptr<MainThread> main_thread;
  std::unique_ptr<Events> events;
  std::unique_ptr<FloatingPanel> overlay_panel;
  std::unique_ptr<Monitors> monitors;
  std::unique_ptr<Tray> tray;
  std::unique_ptr<Windows> windows;
  std::unique_ptr<PageBridge> page_bridge;
  std::unique_ptr<LoginLaunch> login_launch;
  std::unique_ptr<LinkOpener> link_opener;
  std::unique_ptr<SecretStore> secrets;
  std::unique_ptr<TerminalActivator> terminal_activator;
};

}  // namespace zoplin::platform
