// The page bridge in WebKitGTK on a private Xvfb with openbox and xcompmgr, timed on the native
// side's clock (the page's clock is coarsened to the millisecond):
// - a command's round trip: the page awaits each "echo" before it sends the next, so the time
//   between two arrivals is one whole trip (budget p95 ≤ 3 ms);
// - an event's time from a worker thread emitting it, as the daemon's threads do, until the
//   page's listener's "ack" arrives: the event's way plus a command's way back, so an upper bound
//   (budget p95 ≤ 5 ms).
// The commands are answered by a trivial handler: these are the bridge's own costs, and what a
// command does is measured by commands_bench. Prints the figures; the arguments of the benchmark
// runner are ignored.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtk/gtk.h>

#include "lib/page_bench.hpp"
#include "platform/gtk/gtk_main_thread.hpp"
#include "platform/gtk/gtk_platform.hpp"
#include "platform/gtk/page_windows.hpp"
#include "platform/page_assets.hpp"
#include "support/x_session.hpp"

namespace {

using namespace std::chrono_literals;
using zoplin::json;
namespace gtk = zoplin::platform::gtk;
namespace pages = zoplin::platform::pages;

constexpr int kEvents = 520;
constexpr int kWarmup = 20;

using Clock = std::chrono::steady_clock;

double ms_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// Blocks in the main loop until `done` or `timeout`; a wake-up source keeps the wait bounded.
template <class F>
bool run_until(F done, std::chrono::milliseconds timeout) {
  auto until = std::chrono::steady_clock::now() + timeout;
  guint tick = g_timeout_add(
      50, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  while (!done() && std::chrono::steady_clock::now() < until)
    g_main_context_iteration(nullptr, TRUE);
  g_source_remove(tick);
  return done();
}

int run() {
  zoplin::test::XSession session;
  int argc = 0;
  char** argv = nullptr;
  if (auto opened = gtk::open_display(&argc, &argv, "com.zoplin.bench"); !opened) {
    std::fprintf(stderr, "%s\n", opened.error().c_str());
    return 1;
  }
  gtk::GtkMainThread main;
  auto fixtures = pages::directory_assets(ZOPLIN_FIXTURE_PAGES);
  gtk::PageWindows windows(std::vector<gtk::PageSpec>{{"panel", "bench", "bridge_bench.html", 400,
                                                       300, true, true, false}},
                           fixtures, main, false);
  std::vector<Clock::time_point> echoes;
  std::vector<Clock::time_point> sent(kEvents);
  std::vector<double> events;
  windows.set_command_handler([&](zoplin::platform::PageCall call, zoplin::platform::Reply reply) {
    auto at = Clock::now();
    if (call.command == "echo") echoes.push_back(at);
    if (call.command == "ack") {
      auto i = call.args.value("i", -1);
      if (i >= 0 && i < kEvents)
        events.push_back(ms_between(sent[static_cast<std::size_t>(i)], at));
    }
    reply(json(nullptr));
  });
  windows.find("panel")->load();
  gtk_widget_show(GTK_WIDGET(windows.find("panel")->window()));
  // The page reports ready after its round trips; events before that would be held.
  if (!run_until([&] { return windows.find("panel")->ready(); }, 60s)) {
    std::fprintf(stderr, "the page did not report ready\n");
    return 1;
  }
  std::thread emitter([&] {
    for (int i = 0; i < kEvents; ++i) {
      sent[static_cast<std::size_t>(i)] = Clock::now();
      windows.emit("bench:event", {{"i", i}});
      std::this_thread::sleep_for(2ms);
    }
  });
  bool acked = run_until([&] { return events.size() == static_cast<std::size_t>(kEvents); }, 60s);
  emitter.join();
  if (!acked) {
    std::fprintf(stderr, "%zu of %d events were acknowledged\n", events.size(), kEvents);
    return 1;
  }
  std::vector<double> trips;
  for (std::size_t i = kWarmup + 1; i < echoes.size(); ++i)
    trips.push_back(ms_between(echoes[i - 1], echoes[i]));
  events.erase(events.begin(), events.begin() + kWarmup);
  std::printf("command round trip over %zu calls: p50 %.2f ms, p95 %.2f ms (budget p95 3 ms)\n",
              trips.size(), zoplin::bench::percentile(trips, 0.5),
              zoplin::bench::percentile(trips, 0.95));
  std::printf(
      "event to page listener and back over %zu events: p50 %.2f ms, p95 %.2f ms (budget p95 5 "
      "ms)\n",
      events.size(), zoplin::bench::percentile(events, 0.5),
      zoplin::bench::percentile(events, 0.95));
  return 0;
}

}  // namespace

int main() { return zoplin::bench::run_main("page bridge", run); }
