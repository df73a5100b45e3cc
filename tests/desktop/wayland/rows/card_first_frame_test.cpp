// The frames KWin composites from the card's map on, captured one after another through its
// screenshot interface: the first frame with any of the card holds the card of this showing,
// never a clear card or the picture of the one shown before, and the card comes within a bound.
#include <atomic>
#include <chrono>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>

#include "desktop/main_loop.hpp"
#include "desktop/overlay_app_rig.hpp"
#include "desktop/wayland/rows/kwin_screen.hpp"
#include "desktop/wayland/rows/x_server_view.hpp"
#include "desktop/wayland/wayland_env.hpp"
#include "platform/gtk/gtk_main_thread.hpp"
#include "support/test_env.hpp"

namespace zoplin::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

const fs::path kArtifacts = fs::path(ZOPLIN_BUILD_DIR) / "desktop-artifacts";

struct Frame {
  Clock::duration after_map;
  ScreenArea area;
};

// Captures the area as fast as KWin answers, on a thread of its own: the test's thread runs the
// main loop the panel and its page need meanwhile.
class FrameRecorder {
 public:
  FrameRecorder(std::string bus, XFrame at, Clock::time_point mapped)
      : thread_([this, bus = std::move(bus), at, mapped] {
          while (!stop_) {
            std::string error;
            ScreenArea area = capture_area(bus, at.x, at.y, at.width, at.height, error);
            if (!error.empty()) break;
            std::lock_guard lock(mutex_);
            frames_.push_back({Clock::now() - mapped, std::move(area)});
          }
        }) {}
  ~FrameRecorder() { stop(); }
  FrameRecorder(const FrameRecorder&) = delete;
  FrameRecorder& operator=(const FrameRecorder&) = delete;

  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  std::vector<Frame> frames() {
    std::lock_guard lock(mutex_);
    return frames_;
  }

 private:
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<Frame> frames_;
  std::thread thread_;
};

// Pixels a frame may differ by from another of the same picture.
constexpr std::size_t kNoise = 20;

long long ms(Clock::duration d) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

class CardFirstFrame : public WaylandTest {};

TEST_F(CardFirstFrame, EachShowingsFirstFrameOnScreenHoldsItsOwnCard) {
  if (compositor_under_test() != HeadlessCompositor::kwin)
    GTEST_SKIP() << "no screenshot interface but KWin's";
  const std::string bus = compositor_session().bus_address();
  XServerView x;
  ASSERT_TRUE(x.open());
  fs::create_directories(kArtifacts);
  platform::gtk::GtkMainThread main;
  OverlayAppRig rig(main);
  rig.set_corner("bottom_right");
  struct Showing {
    const char* id;
    const char* front;
  };
  // Two cards of the same height whose text differs: a stale picture of the first is not the
  // second.
  const Showing showings[] = {{"first", "AAAA first card"}, {"second", "ZZZZ second card"}};
  ScreenArea previous;
  for (const Showing& s : showings) {
    SCOPED_TRACE(s.id);
    rig.show_card(test_card(s.id, s.front));
    ASSERT_TRUE(run_until([&] { return x.viewable(rig.xid()); }, 10s));
    const Clock::time_point mapped = Clock::now();
    const std::optional<XFrame> f = x_frame(rig.xid());
    ASSERT_TRUE(f);
    std::string error;
    const ScreenArea under = capture_area(bus, f->x, f->y, f->width, f->height, error);
    ASSERT_EQ(error, "");
    FrameRecorder recorder(bus, *f, mapped);
    const auto card_seen = [&] {
      const std::vector<Frame> frames = recorder.frames();
      return !frames.empty() && frames.back().area.percent_differing(under) > 50;
    };
    const bool came = run_until(card_seen, 2s);
    // What the card settles to: a few frames more, then the last of them.
    run_until([] { return false; }, 400ms);
    recorder.stop();
    const std::vector<Frame> frames = recorder.frames();
    ASSERT_FALSE(frames.empty());
    const ScreenArea& settled = frames.back().area;
    settled.save_png(kArtifacts / ("kwin-card-first-frame-" + std::string(s.id) + ".png"));
    ASSERT_TRUE(came) << "no card on screen 2 s after its map, " << frames.size() << " frames";
    if (!previous.pixels.empty()) {
      ASSERT_GT(settled.pixels_differing(previous), 10 * kNoise) << "the two cards look the same";
    }
    // Each frame holds the area as it was before the map until it holds the card as it settles,
    // and that from then on: no frame in between, none with the card gone again.
    std::optional<std::size_t> first_shown;
    for (std::size_t i = 0; i < frames.size(); ++i) {
      const ScreenArea& seen = frames[i].area;
      if (!first_shown && seen.pixels_differing(under) <= kNoise) continue;
      if (seen.pixels_differing(settled) <= kNoise) {
        if (!first_shown) {
          first_shown = i;
          seen.save_png(kArtifacts / ("kwin-card-first-frame-" + std::string(s.id) + "-first.png"));
        }
        continue;
      }
      const fs::path png = kArtifacts / ("kwin-card-first-frame-" + std::string(s.id) + "-bad.png");
      seen.save_png(png);
      ADD_FAILURE() << "frame " << i << " at " << ms(frames[i].after_map)
                    << " ms after the map: " << seen.pixels_differing(settled)
                    << " pixels differ from the card, " << seen.pixels_differing(previous)
                    << " from the previous card, " << seen.pixels_differing(under)
                    << " from the screen before; see " << png;
      break;
    }
    if (first_shown)
      std::cout << s.id << ": " << frames.size() << " frames, the card from frame " << *first_shown
                << ", " << ms(frames[*first_shown].after_map) << " ms after the map\n";
    previous = settled;
    rig.dismiss();
    ASSERT_TRUE(run_until([&] { return !x.viewable(rig.xid()); }, 5s));
  }
}

}  // namespace
}  // namespace zoplin::test
