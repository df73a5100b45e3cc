// Showing a card in a corner of the compositor's output and reading where it landed from the X
// server, for the Wayland tests.
#pragma once

#include <string>

#include "desktop/overlay_app_rig.hpp"

namespace zoplin::test {

struct CardCorner {
  const char* corner;
  bool right, bottom;
};

// One corner at the bottom, one at the top, on opposite sides.
inline constexpr CardCorner kCardCorners[] = {{"bottom_right", true, true},
                                              {"top_left", false, false}};

// Shows a card of its own in the corner and expects the X server to have it 20 pixels in from
// that corner of the output within ten seconds, and 20 below weston's panel, the only panel of
// these sessions over X clients: the output is the X screen of the compositor's XWayland. Answers
// where the X server last had it ("320x118+940+662", or "nowhere").
std::string show_in_corner(OverlayAppRig& rig, const CardCorner& c);

}  // namespace zoplin::test
