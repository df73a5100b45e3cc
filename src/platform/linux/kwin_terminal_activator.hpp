// Raising a window through KWin's scripting interface on the session bus: each question is a
// small script KWin loads and runs, which answers by calling back an object this process exports
// on its own bus name. KWin lists its Wayland and XWayland windows alike, each with its process
// id. Every call and the wait for the answer share one time-out; the wait turns a private main
// context, so it needs neither the GTK main loop nor a display.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "platform/linux/local_socket.hpp"
#include "platform/terminal_activator.hpp"

namespace zoplin::platform::linux {

class KwinTerminalActivator final : public TerminalActivator {
 public:
  // Connected to the bus at `bus_address` (a D-Bus address), the scripts written to
  // `script_dir`; nothing when the bus does not answer in time or no KWin is on it.
  static std::unique_ptr<KwinTerminalActivator> connect(
      const std::string& bus_address, std::filesystem::path script_dir,
      std::chrono::milliseconds timeout = kCompositorTimeout);

  KwinTerminalActivator(const KwinTerminalActivator&) = delete;
  KwinTerminalActivator& operator=(const KwinTerminalActivator&) = delete;
  ~KwinTerminalActivator() override;

  // KWin names a window by a UUID, which a WindowId cannot hold: the window is given a number
  // of our own, kept with its UUID for activate and is_active. The X11 hint is passed over.
  std::optional<WindowId> window_of(std::uint32_t pid, std::optional<WindowId> hint) override;
  bool activate(WindowId window) override;
  bool is_active(WindowId window) override;
  std::string method() const override { return "kwin-scripting"; }

  struct Bus;

 private:
  KwinTerminalActivator(std::unique_ptr<Bus> bus, std::filesystem::path script_dir,
                        std::chrono::milliseconds timeout);

  // What the script reported; nothing when it could not be run or did not answer in time.
  // `body` is the script's work, ending in a call of report(answer).
  std::optional<std::string> ask(const std::string& what, const std::string& body);
  const std::string* uuid_of(WindowId window) const;

  std::unique_ptr<Bus> bus_;
  std::filesystem::path script_dir_;
  std::chrono::milliseconds timeout_;
  std::map<WindowId, std::string> windows_;  // our numbers for KWin's window UUIDs
  WindowId next_window_ = 1;
  unsigned next_call_ = 1;
};

// The session bus of the environment: DBUS_SESSION_BUS_ADDRESS, else the runtime directory's
// "bus" socket where one is there; empty when there is neither.
std::string session_bus_address(const std::optional<std::string>& bus_variable,
                                const std::optional<std::string>& runtime_dir);

}  // namespace zoplin::platform::linux
