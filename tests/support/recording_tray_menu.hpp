// A tray menu that records each call as a short text ("build domain=1 news=0 lang=1", "rebuild",
// "switch 1 off").
#pragma once

#include <string>
#include <vector>

#include <fmt/format.h>

#include "platform/fake/recorded.hpp"
#include "tray/menu.hpp"

namespace zoplin::test {

class RecordingTrayMenu final : public tray::menu::TrayMenu {
 public:
  void build(App&, const tray::menu::Modes& m) override {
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
