// A tray menu that records each call as a short text ("build domain=1 news=0 lang=1", "rebuild",
// "sync_mode news_enabled false").
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "overlay/tray_menu.hpp"

namespace zoplin::test {

class RecordingTrayMenu final : public overlay::tray_menu::TrayMenu {
 public:
  void build(App&, const overlay::tray_menu::Modes& m) override {
    add(fmt::format("build domain={:d} news={:d} lang={:d}", m.domain, m.news, m.lang));
  }
  void rebuild(App&) override { add("rebuild"); }
  void sync_mode(App&, std::string_view key, const json& value) override {
    add(fmt::format("sync_mode {} {}", key, value.dump()));
  }
  std::vector<std::string> calls() const {
    std::lock_guard guard(mutex_);
    return calls_;
  }

 private:
  void add(std::string call) {
    std::lock_guard guard(mutex_);
    calls_.push_back(std::move(call));
  }
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
};

}  // namespace zoplin::test
