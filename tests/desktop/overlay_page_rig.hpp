// The real overlay page of the bundle in its floating panel, for the desktop tests and the page
// benchmark: a command handler that answers the page's start-up commands, fits the panel to the
// heights the page reports and records every call, and a probe script in the page that reports
// problems and painted cards.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/gtk/gtk_floating_panel.hpp"
#include "platform/gtk/gtk_main_thread.hpp"
#include "platform/gtk/page_windows.hpp"

namespace zoplin::test {

class OverlayPageRig {
 public:
  using Clock = std::chrono::steady_clock;

  // `probe_path`: the probe script (tests/fixtures/pages/page_probe.js). Loads the page and
  // shows the panel at a fixed frame.
  OverlayPageRig(platform::gtk::GtkMainThread& main, const std::string& probe_path);

  void emit(const std::string& event, const json& payload);
  // Commands the page sent, probes left out.
  std::vector<platform::PageCall> commands(const std::string& name) const;

  std::shared_ptr<platform::gtk::PageWindows> pages;
  std::unique_ptr<platform::gtk::GtkFloatingPanel> panel;
  std::vector<platform::PageCall> calls;
  std::vector<std::string> problems;
  // Card ids as their paint was reported, with the time it arrived.
  std::vector<std::pair<std::string, Clock::time_point>> painted;
  int last_height = 0;

 private:
  void handle(const platform::PageCall& call, const platform::Reply& reply);
};

// The panel's width: the page's container is at most this wide.
inline constexpr int kOverlayWidth = 320;

}  // namespace zoplin::test
