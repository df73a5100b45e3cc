// Assembles the in-memory platform.
#include "platform/fake/fake_platform.hpp"

#include "context/build_config.hpp"
#include "platform/memory_secret_store.hpp"

namespace zoplin::platform::fake {

// Fills a Platform with in-memory implementations and gives tests typed access to them. The
// Platform holds them through their interfaces, so the accessors cast back to the concrete fakes
// and return references into the Platform, valid only while it keeps those objects.
Platform make_platform(const std::filesystem::path& root) {
  Platform p;
  // Only home and data directories fall under root; resources are read from the source tree.
  p.paths =
      std::make_unique<FakePaths>(root, std::filesystem::path(build::kSourceDir) / "resources");
  // The constructor stores the current thread's id, so calling make_platform on a worker would
  // make that worker the main thread, and posts from elsewhere would wait in the queue.
  p.main_thread = std::make_unique<FakeMainThread>();
  p.events = std::make_unique<FakeEvents>();
  p.overlay_panel = std::make_unique<FakeFloatingPanel>();
  p.monitors = std::make_unique<FakeMonitors>();
  p.tray = std::make_unique<FakeTray>();
  p.windows = std::make_unique<FakeWindows>();
  p.page_bridge = std::make_unique<FakePageBridge>();
  p.login_launch = std::make_unique<FakeLoginLaunch>();
  p.link_opener = std::make_unique<FakeLinkOpener>();
  p.secrets = std::make_unique<MemorySecretStore>();
  p.terminal_activator = std::make_unique<FakeTerminalActivator>();
  return p;
}

// Here and below, the member must be set, since it is dereferenced first; an object of another
// type makes the reference cast throw std::bad_cast.
FakeMainThread& main_thread(Platform& p) { return dynamic_cast<FakeMainThread&>(*p.main_thread); }
FakeEvents& events(Platform& p) { return dynamic_cast<FakeEvents&>(*p.events); }
FakeFloatingPanel& overlay_panel(Platform& p) {
  return dynamic_cast<FakeFloatingPanel&>(*p.overlay_panel);
}
FakeMonitors& monitors(Platform& p) { return dynamic_cast<FakeMonitors&>(*p.monitors); }
FakeTray& tray(Platform& p) { return dynamic_cast<FakeTray&>(*p.tray); }
FakeWindows& windows(Platform& p) { return dynamic_cast<FakeWindows&>(*p.windows); }
FakeLoginLaunch& login_launch(Platform& p) {
  return dynamic_cast<FakeLoginLaunch&>(*p.login_launch);
}
FakeLinkOpener& link_opener(Platform& p) { return dynamic_cast<FakeLinkOpener&>(*p.link_opener); }
FakeTerminalActivator& terminal_activator(Platform& p) {
  return dynamic_cast<FakeTerminalActivator&>(*p.terminal_activator);
}
FakePageBridge& page_bridge(Platform& p) { return dynamic_cast<FakePageBridge&>(*p.page_bridge); }

void set_echo(Platform& p, bool on) {
  // Each of the three keeps its own flag, so echo can still be switched on one of them alone
  // afterwards.
  events(p).set_echo(on);
  overlay_panel(p).set_echo(on);
  tray(p).set_echo(on);
}

}  // namespace zoplin::platform::fake
