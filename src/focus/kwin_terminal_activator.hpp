// Raising a window through KWin's scripting interface on the session bus: each question is a
// small script KWin loads and runs, which answers by calling back an object this process exports
// on its own bus name. KWin lists its Wayland and XWayland windows alike, each with its process
// id. The bus is connected on first use and again after a failure; every call and the wait for
// the answer are bounded by the Go's deadline, turning a private main context, so it needs neither
// the GTK main loop nor a display. KWin 6 puts a loaded script at /Scripting/Script{id}, KWin 5 at
// /{id}: which one is read from the objects KWin lists. Where the scripting cannot be reached or
// fails, the fallback (EWMH) raises what it can.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/terminal_activator.hpp"

namespace zoplin::focus {

class KwinTerminalActivator final : public platform::TerminalActivator {
 public:
  using WindowId = platform::WindowId;

  // The bus at `bus_address` (a D-Bus address), the scripts written to `script_dir`; `fallback`
  // is tried when the scripting fails (may be null).
  KwinTerminalActivator(std::string bus_address, std::filesystem::path script_dir,
                        std::unique_ptr<platform::TerminalActivator> fallback);

  KwinTerminalActivator(const KwinTerminalActivator&) = delete;
  KwinTerminalActivator& operator=(const KwinTerminalActivator&) = delete;
  ~KwinTerminalActivator() override;

  // KWin names a window by a UUID, which a WindowId cannot hold: the window found is given a
  // number of our own, kept with its UUID for activate and is_active until the next lookup. The
  // X11 hint is passed over. One script looks the whole chain up.
  Result<std::optional<platform::FoundWindow>> first_window(
      const std::vector<platform::Candidate>& chain, platform::Deadline deadline) override;
  bool activate(WindowId window, platform::Deadline deadline) override;
  bool is_active(WindowId window, platform::Deadline deadline) override;
  std::string method() const override { return "kwin-scripting"; }
  platform::TerminalActivator* fallback() override { return fallback_.get(); }

  struct Bus;

 private:
  // What the script reported; an error when it could not be run or did not answer in time.
  // `body` is the script's work, ending in a call of report(answer).
  Result<std::string> ask(const std::string& what, const std::string& body,
                          platform::Deadline deadline);
  const std::string* uuid_of(WindowId window) const;

  std::unique_ptr<Bus> bus_;
  std::filesystem::path script_dir_;
  std::unique_ptr<platform::TerminalActivator> fallback_;
  std::map<WindowId, std::string> windows_;  // our numbers for KWin's window UUIDs
  WindowId next_window_ = 1;
  unsigned next_call_ = 1;
};

// The session bus of the environment: DBUS_SESSION_BUS_ADDRESS, else the runtime directory's
// "bus" socket where one is there; empty when there is neither.
std::string session_bus_address(const std::optional<std::string>& bus_variable,
                                const std::optional<std::string>& runtime_dir);

}  // namespace zoplin::focus
