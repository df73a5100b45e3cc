// The overlay page in WebKitGTK on a private Xvfb with openbox and xcompmgr: the time from an
// overlay:show leaving the native side to the card painted in the page (a frame after it entered
// the document), over repeated showings; budget p95 ≤ 50 ms. Prints the figures; the arguments
// of the benchmark runner are ignored.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include "desktop/main_loop.hpp"
#include "desktop/overlay_page_rig.hpp"
#include "lib/page_bench.hpp"
#include "platform/gtk/gtk_platform.hpp"
#include "support/x_session.hpp"

namespace {

using namespace std::chrono_literals;
using zoplin::json;

constexpr int kWarmup = 5;
constexpr int kShowings = 100;

json card(int i) {
  return {{"back", "A context window is the text a model can attend to at once."},
          {"category", nullptr},
          {"deck_id", "gen_domain_ai_ml"},
          {"front", "Context window " + std::to_string(i)},
          {"id", "card-" + std::to_string(i)},
          {"source_url", nullptr},
          {"type", "concept"}};
}

int run() {
  zoplin::test::XSession session;
  int argc = 0;
  char** argv = nullptr;
  if (auto opened = zoplin::platform::gtk::open_display(&argc, &argv, "com.zoplin.bench");
      !opened) {
    std::fprintf(stderr, "%s\n", opened.error().c_str());
    return 1;
  }
  zoplin::platform::gtk::GtkMainThread main;
  zoplin::test::OverlayPageRig rig(main, ZOPLIN_FIXTURE_PAGES "/page_probe.js");
  if (!zoplin::test::run_until([&] { return !rig.commands("get_current_card").empty(); }, 30s)) {
    std::fprintf(stderr, "the overlay page did not start\n");
    return 1;
  }
  std::vector<double> ms;
  for (int i = 0; i < kWarmup + kShowings; ++i) {
    rig.emit("overlay:hide", {{"mode", "this_wait"}});
    zoplin::test::run_until([] { return false; }, 20ms);
    auto start = zoplin::test::OverlayPageRig::Clock::now();
    rig.emit("overlay:show", {{"card", card(i)}, {"session_id", "s"}, {"wait_id", "w"}});
    if (!zoplin::test::run_until(
            [&] { return rig.painted.size() == static_cast<std::size_t>(i + 1); }, 5s)) {
      std::fprintf(stderr, "card %d was not painted\n", i);
      return 1;
    }
    if (i >= kWarmup)
      ms.push_back(
          std::chrono::duration<double, std::milli>(rig.painted.back().second - start).count());
  }
  std::printf(
      "overlay:show to card painted over %d showings: p50 %.1f ms, p95 %.1f ms, max %.1f ms"
      " (budget p95 50 ms)\n",
      kShowings, zoplin::bench::percentile(ms, 0.5), zoplin::bench::percentile(ms, 0.95),
      zoplin::bench::percentile(ms, 1.0));
  if (!rig.problems.empty()) std::printf("page problems: %s\n", rig.problems.front().c_str());
  return 0;
}

}  // namespace

int main() { return zoplin::bench::run_main("overlay page", run); }
