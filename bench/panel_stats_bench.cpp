// The panel's statistics tab in WebKitGTK over the real command table and a year of heavy use
// (bench/lib): the time from panel:view "stats" leaving the native side to the tab painted (a
// frame after its figures entered the document), get_stats on the main thread included, over
// repeated openings; budget p95 ≤ 150 ms. Prints the figures; the benchmark runner's arguments
// are ignored.
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <vector>

#include <gtk/gtk.h>

#include "desktop/main_loop.hpp"
#include "desktop/pages_rig.hpp"
#include "lib/page_bench.hpp"
#include "lib/year_of_use.hpp"
#include "platform/gtk/gtk_platform.hpp"
#include "support/x_session.hpp"

namespace {

using namespace std::chrono_literals;
using zoplin::test::run_until;

constexpr int kWarmup = 3;
constexpr int kOpenings = 30;

// Reports the frame after the statistics entered the document, once per opening.
constexpr const char* kWatchStats = R"JS(
(() => {
  const seen = () => document.querySelector('[data-testid=stats-view]') !== null;
  const observer = new MutationObserver(() => {
    if (!seen()) return;
    observer.disconnect();
    requestAnimationFrame(() => window.webkit.messageHandlers.zoplin.postMessage(
        { cmd: 'probe:painted', args: { id: 'stats' } }));
  });
  observer.observe(document, { subtree: true, childList: true });
  return 'watching';
})())JS";

int run() {
  ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  ::tzset();
  zoplin::test::XSession session;
  int argc = 0;
  char** argv = nullptr;
  if (auto opened = zoplin::platform::gtk::open_display(&argc, &argv, "com.zoplin.bench");
      !opened) {
    std::fprintf(stderr, "%s\n", opened.error().c_str());
    return 1;
  }
  zoplin::platform::gtk::GtkMainThread main;
  zoplin::test::PagesRig rig(main, zoplin::bench::year_end(),
                             ZOPLIN_FIXTURE_PAGES "/page_probe.js");
  {
    auto conn = rig.db().conn();
    zoplin::bench::fill_year_of_use(*conn);
  }
  rig.load("panel");
  auto has = [&](const char* id) {
    return rig.eval("panel", std::string("String(document.querySelector('[data-testid=") + id +
                                 "]') !== null)") == std::optional<std::string>("true");
  };
  if (!run_until([&] { return has("settings-view"); }, 30s)) {
    std::fprintf(stderr, "the panel page did not start\n");
    return 1;
  }
  std::vector<double> ms;
  for (int i = 0; i < kWarmup + kOpenings; ++i) {
    rig.emit("panel:view", {{"view", "settings"}});
    if (!run_until([&] { return has("settings-view"); }, 10s)) return 1;
    if (rig.eval("panel", kWatchStats) != std::optional<std::string>("watching")) return 1;
    auto painted = rig.painted.size();
    auto start = std::chrono::steady_clock::now();
    rig.emit("panel:view", {{"view", "stats"}});
    if (!run_until([&] { return rig.painted.size() > painted; }, 10s)) {
      std::fprintf(stderr, "opening %d: the statistics were not painted\n", i);
      return 1;
    }
    if (i >= kWarmup)
      ms.push_back(
          std::chrono::duration<double, std::milli>(rig.painted.back().second - start).count());
  }
  std::printf(
      "panel:view stats to the statistics painted, a year of use, over %d openings: p50 %.1f "
      "ms, p95 %.1f ms, max %.1f ms (budget p95 150 ms)\n",
      kOpenings, zoplin::bench::percentile(ms, 0.5), zoplin::bench::percentile(ms, 0.95),
      zoplin::bench::percentile(ms, 1.0));
  if (!rig.problems.empty()) std::printf("page problems: %s\n", rig.problems.front().c_str());
  return 0;
}

}  // namespace

int main() { return zoplin::bench::run_main("panel statistics", run); }
