// A tray menu that records each call as a short text ("build domain=1 news=0 lang=1", "rebuild",
// "switch 1 off").
#pragma once

#include <string>
#include <vector>

#include <fmt/format.h>

#include "overlay/tray_menu.hpp"
#include "platform/fake/recorded.hpp"

namespace zoplin::test {

class RecordingTrayMenu final : public overlay::tray_menu::TrayMenu {
 public:
  void build(App&, const overlay::tray_menu::Modes& m) override {
    calls_.add(fmt::format("build domain={:d} news={:d} lang={:d}", m.domain, m.news, m.lang));
  }
  void rebuild(App&) override { calls_.add("rebuild"); }
  void set_switch(App&, std::size_t row, bool on) override {
    calls_.add(fmt::format("switch {} {}", row, on ? "on" : "off"));
  }
  std::vector<std::string> calls() const { return calls_.all(); }

 private:
  platform::fake::Recorded<std::string> calls_;
};

}  // namespace zoplin::test
