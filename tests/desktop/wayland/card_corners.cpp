// Waiting for the card in its corner.
#include "desktop/wayland/card_corners.hpp"

#include <chrono>
#include <optional>

#include <gtest/gtest.h>

#include "desktop/main_loop.hpp"
#include "desktop/wayland/compositor_session.hpp"

namespace zoplin::test {

// Shows a card under an id no earlier call used, then polls its X frame until size and corner both
// match; a timeout fails the test without ending it.
std::string show_in_corner(OverlayAppRig& rig, const CardCorner& c) {
  static int shown = 0;
  rig.set_corner(c.corner);
  rig.show_card(test_card("c" + std::to_string(++shown)));
  std::optional<XFrame> got;
  const bool placed = run_until(
      [&] {
        got = x_frame(rig.xid());
        if (!got || got->width != 320 || got->height < 60) return false;
        const int x = c.right ? CompositorSession::kWidth - 20 - 320 : 20;
        // Measured from the height just read, so the bottom margin holds for any card height: 118
        // gives 800 - 20 - 118 = 662. Under weston's panel the top is 32 + 20 = 52.
        const int y = c.bottom ? CompositorSession::kHeight - 20 - got->height
                               : top_panel_height(compositor_under_test()) + 20;
        return got->x == x && got->y == y;
      },
      std::chrono::seconds(10));
  // Holds the last poll's frame, even after a timeout.
  const std::string at = got ? std::to_string(got->width) + "x" + std::to_string(got->height) +
                                   "+" + std::to_string(got->x) + "+" + std::to_string(got->y)
                             : "nowhere";
  EXPECT_TRUE(placed) << c.corner << " at " << at;
  return at;
}

}  // namespace zoplin::test
