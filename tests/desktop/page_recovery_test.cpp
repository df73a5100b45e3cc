// A page whose web process ended is loaded again: the overlay draws the card on screen once more
// without being sent it, and what is emitted while it loads (a new wait's card, a finished
// session's strip) reaches the new page in order.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

#include <gmock/gmock.h>
#include <gtk/gtk.h>

#include "desktop/desktop_env.hpp"
#include "desktop/main_loop.hpp"
#include "desktop/overlay_app_rig.hpp"
#include "desktop/pages_rig.hpp"
#include "overlay/state.hpp"
#include "support/test_env.hpp"

namespace zoplin::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class PageRecovery : public DesktopTest {};

// From /proc/<pid>/stat: the parent and the start time (fields 4 and 22), after the name.
struct ProcStat {
  pid_t parent = 0;
  unsigned long long started = 0;
};

std::optional<ProcStat> proc_stat(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  auto close = text.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream rest(text.substr(close + 2));
  std::string field;
  ProcStat stat;
  for (int i = 3; i <= 22 && rest >> field; ++i) {
    if (i == 4) stat.parent = std::stoi(field);
    if (i == 22) stat.started = std::stoull(field);
  }
  return stat;
}

bool descends_from_us(pid_t pid) {
  for (int hops = 0; pid > 1 && hops < 8; ++hops) {
    auto stat = proc_stat(pid);
    if (!stat) return false;
    if (stat->parent == ::getpid()) return true;
    pid = stat->parent;
  }
  return false;
}

// The WebKit web processes started by this test process (inside their sandbox), oldest first.
std::vector<pid_t> web_processes() {
  std::vector<std::pair<unsigned long long, pid_t>> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream comm(entry.path() / "comm");
    std::string command;
    std::getline(comm, command);
    if (!command.starts_with("WebKitWebProces")) continue;
    const pid_t pid = std::stoi(name);
    auto stat = proc_stat(pid);
    if (stat && descends_from_us(pid)) found.emplace_back(stat->started, pid);
  }
  std::sort(found.begin(), found.end());
  std::vector<pid_t> pids;
  for (const auto& [started, pid] : found) pids.push_back(pid);
  return pids;
}

// The newest of them; 0 for none.
pid_t newest_web_process() {
  auto pids = web_processes();
  return pids.empty() ? 0 : pids.back();
}

std::size_t paints_of(OverlayAppRig& rig, const std::string& id) {
  std::size_t n = 0;
  for (const auto& [painted, at] : rig.pages().painted) n += painted == id;
  return n;
}

TEST_F(PageRecovery, TheOverlayComesBackWithItsCardAndGetsWhatWasEmittedMeanwhile) {
  LogCapture log;
  platform::gtk::GtkMainThread main;
  OverlayAppRig rig(main);
  rig.set_corner("top_right");
  rig.show_card(test_card("c1"));
  ASSERT_TRUE(run_until([&] { return paints_of(rig, "c1") == 1; }, 20s)) << "no card drawn";
  auto* view = rig.pages().pages->find("overlay");

  // The renderer dies: the page loads again and draws the card the overlay still shows.
  pid_t web = newest_web_process();
  ASSERT_GT(web, 0) << "no web process found";
  ASSERT_EQ(::kill(web, SIGKILL), 0);
  ASSERT_TRUE(run_until([&] { return log.contains("web process ended ("); }, 10s));
  EXPECT_TRUE(log.contains("[zoplin][pages] web process ended (crashed); reloading"))
      << ::testing::PrintToString(log.lines());
  EXPECT_TRUE(run_until([&] { return paints_of(rig, "c1") == 2 && view->ready(); }, 20s))
      << "the card was not drawn again";

  // Again, and while the page loads a new wait shows its card and another session finishes.
  web = newest_web_process();
  ASSERT_GT(web, 0);
  ASSERT_EQ(::kill(web, SIGKILL), 0);
  ASSERT_TRUE(run_until([&] { return !view->ready(); }, 10s));
  rig.dismiss();
  rig.show_card(test_card("c2"));
  rig.wait_ended("s-2", "beta");
  ASSERT_TRUE(run_until([&] { return paints_of(rig, "c2") >= 1; }, 20s)) << "no new card";
  std::optional<std::string> strip;
  EXPECT_TRUE(run_until(
      [&] {
        strip = rig.pages().text("overlay", "ready-strip");
        return strip.has_value();
      },
      10s));
  EXPECT_THAT(strip.value_or(""), ::testing::HasSubstr("beta ready"));
  EXPECT_FALSE(log.contains("event not delivered")) << ::testing::PrintToString(log.lines());
}

// The three windows as the application makes them, the onboarding page never shown: after each end
// of their web process the two loaded pages come back in one new web process together, and
// onboarding's page still waits for its window's first showing.
TEST_F(PageRecovery, ThePagesComeBackInOneWebProcessAndOnboardingStillWaits) {
  LogCapture log;
  platform::gtk::GtkMainThread main;
  PagesRig rig(main, util::SysTime{}, ZOPLIN_FIXTURE_PAGES "/page_probe.js",
               {"panel", "overlay", "onboarding"});
  rig.app().set_overlay_state(std::make_shared<overlay::OverlayState>());
  rig.pages->load_all();
  auto* panel = rig.pages->find("panel");
  auto* overlay = rig.pages->find("overlay");
  auto* onboarding = rig.pages->find("onboarding");
  auto both_ready = [&] { return panel->ready() && overlay->ready(); };
  ASSERT_TRUE(run_until(both_ready, 30s)) << "the pages did not load";
  ASSERT_EQ(web_processes().size(), 1u);

  for (int end = 1; end <= 2; ++end) {
    SCOPED_TRACE(end);
    const pid_t web = newest_web_process();
    ASSERT_GT(web, 0);
    ASSERT_EQ(::kill(web, SIGKILL), 0);
    ASSERT_TRUE(run_until([&] { return !panel->ready() && !overlay->ready(); }, 10s));
    ASSERT_TRUE(run_until(both_ready, 30s)) << "the pages did not come back";
    // Anything still starting would show up meanwhile.
    run_until([] { return false; }, 1s);
    const auto now = web_processes();
    EXPECT_EQ(now.size(), 1u) << ::testing::PrintToString(now);
    EXPECT_TRUE(onboarding->waits_for_show());
    EXPECT_EQ(webkit_web_view_get_uri(onboarding->view()), nullptr);
  }
}

}  // namespace
}  // namespace zoplin::test
