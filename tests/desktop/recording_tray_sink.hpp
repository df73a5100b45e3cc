// A tray menu sink that records each call as a short text ("action 3 en", "switch 1 on",
// "popup"), and can refuse a switch by setting it back on the tray as the application does when a
// change fails.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "platform/gtk/gtk_tray.hpp"

namespace zoplin::platform::gtk {

class RecordingTraySink final : public TrayMenuSink {
 public:
  void on_action(std::int64_t tag, const std::string& value) override {
    calls.push_back(fmt::format("action {} {}", tag, value));
  }
  void toggle_switch(std::size_t index, bool on) override {
    calls.push_back(fmt::format("switch {} {}", index, on ? "on" : "off"));
    if (refuse && tray) tray->set_switch(index, !on);
  }
  void before_popup() override { calls.push_back("popup"); }
  std::vector<std::string> calls;
  bool refuse = false;
  Tray* tray = nullptr;
};

}  // namespace zoplin::platform::gtk
