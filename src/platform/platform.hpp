// The platform seam: every desktop facility the core uses, each behind its own small interface.
// One implementation drives the real desktop (platform/gtk), one lives in memory (platform/fake).
#pragma once

#include <memory>

#include "platform/events.hpp"
#include "platform/floating_panel.hpp"
#include "platform/main_thread.hpp"
#include "platform/monitors.hpp"
#include "platform/paths.hpp"
#include "platform/tray.hpp"

namespace zoplin::platform {

struct Platform {
  std::unique_ptr<Paths> paths;
  std::unique_ptr<MainThread> main_thread;
  std::unique_ptr<Events> events;
  std::unique_ptr<FloatingPanel> overlay_panel;
  std::unique_ptr<Monitors> monitors;
  std::unique_ptr<Tray> tray;
};

}  // namespace zoplin::platform
