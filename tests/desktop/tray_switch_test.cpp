// The tray switch: its slide by frame time, its colours and knob, and its picture compared with
// the committed images (ZOPLIN_UPDATE_GOLDEN=1 rewrites them).
#include "platform/gtk/tray_switch.hpp"

#include <cstdlib>
#include <filesystem>
#include <memory>

#include <gtest/gtest.h>

#include "context/build_config.hpp"

namespace zoplin::platform::gtk {
namespace {

TEST(TraySwitch, AFullSlideTakesTheSameTimeAtAnyFrameRate) {
  for (double hz : {60.0, 144.0, 30.0}) {
    SCOPED_TRACE(hz);
    SwitchSlide s(false);
    s.set_on(true);
    int frames = 0;
    // The cap ends the loop if the slide never comes to rest.
    while (s.moving() && frames < 1000) {
      s.advance(1 / hz);
      ++frames;
    }
    // A slide ends on a whole frame, so it may run over by less than one. At 60 Hz, 0.18 s is 10.8
    // frames and takes 11, or about 0.183 s. The 1e-9 allows for rounding.
    EXPECT_NEAR(frames / hz, kSlideSeconds, 1 / hz + 1e-9);
    EXPECT_EQ(s.progress(), 1.0);
  }
}

// Progress is linear over 0.18 s: 0.09 s gives 0.5, and 0.045 s back takes off 0.25. The turn
// starts from the present position, not from an end, so the knob does not jump. A step that is too
// long stops exactly at the end.
TEST(TraySwitch, ATurnMidwayGoesBackFromWhereTheKnobIs) {
  SwitchSlide s(false);
  s.set_on(true);
  s.advance(0.09);
  EXPECT_NEAR(s.progress(), 0.5, 1e-9);
  s.set_on(false);
  s.advance(0.045);
  EXPECT_NEAR(s.progress(), 0.25, 1e-9);
  s.advance(1);
  EXPECT_EQ(s.progress(), 0.0);
  EXPECT_FALSE(s.moving());
  s.advance(-1);  // a clock that went back moves nothing
  EXPECT_EQ(s.progress(), 0.0);
  SwitchSlide at_rest(true);
  EXPECT_FALSE(at_rest.moving());
}

TEST(TraySwitch, ColoursAndKnobFollowTheEasedProgress) {
  // The easing keeps the midpoint and clamps its input, so -3 counts as 0 and 7 as 1.
  EXPECT_DOUBLE_EQ(eased(0.5), 0.5);
  EXPECT_DOUBLE_EQ(eased(-3), 0.0);
  EXPECT_DOUBLE_EQ(eased(7), 1.0);
  auto mid = track_colour(0.5);
  EXPECT_NEAR(mid.r, 0.337, 1e-9);
  EXPECT_NEAR(mid.g, 0.625, 1e-9);
  EXPECT_NEAR(mid.b, 0.4245, 1e-9);
  EXPECT_NEAR(mid.a, 0.66, 1e-9);
  // The knob travels 16, the width less the height, from 2 to 18, and is at 10 halfway.
  EXPECT_DOUBLE_EQ(knob_x(0, 40, 24), 2);
  EXPECT_DOUBLE_EQ(knob_x(0.5, 40, 24), 10);
  EXPECT_DOUBLE_EQ(knob_x(1, 40, 24), 18);
}

// Lets unique_ptr drop the reference that cairo's create functions hand to the caller.
struct SurfaceFree {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceFree>;

// Draws on a new, fully transparent surface. The flush completes pending drawing before the pixels
// are read directly.
Surface render(double progress) {
  Surface s(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSwitchWidth, kSwitchHeight));
  cairo_t* cr = cairo_create(s.get());
  draw_switch(cr, kSwitchWidth, kSwitchHeight, progress);
  cairo_destroy(cr);
  cairo_surface_flush(s.get());
  return s;
}

// The largest difference of one channel between two images of the same size.
int largest_difference(cairo_surface_t* a, cairo_surface_t* b) {
  int worst = 0;
  // The stride of the first image serves both, so they must share width and a four-byte pixel
  // format. Padding at the end of a row is not compared.
  const int stride = cairo_image_surface_get_stride(a);
  const unsigned char* pa = cairo_image_surface_get_data(a);
  const unsigned char* pb = cairo_image_surface_get_data(b);
  for (int y = 0; y < kSwitchHeight; ++y)
    for (int x = 0; x < kSwitchWidth * 4; ++x)
      worst = std::max(worst, std::abs(pa[y * stride + x] - pb[y * stride + x]));
  return worst;
}

TEST(TraySwitch, ThePictureMatchesTheFixtures) {
  const auto dir = std::filesystem::path(build::kSourceDir) / "tests" / "fixtures" / "tray";
  for (auto [progress, name] : {std::pair{0.0, "switch-off.png"}, std::pair{0.5, "switch-mid.png"},
                                std::pair{1.0, "switch-on.png"}}) {
    SCOPED_TRACE(name);
    auto actual = render(progress);
    const auto file = (dir / name).string();
    // The write comes before the comparison, so an updating run compares the picture with the file
    // it has just written.
    if (std::getenv("ZOPLIN_UPDATE_GOLDEN")) {
      ASSERT_EQ(cairo_surface_write_to_png(actual.get(), file.c_str()), CAIRO_STATUS_SUCCESS);
    }
    // A file that cannot be read gives an error surface, not null, so the status is checked. The
    // sizes come next because largest_difference reads both images without bounds checks.
    Surface expected(cairo_image_surface_create_from_png(file.c_str()));
    ASSERT_EQ(cairo_surface_status(expected.get()), CAIRO_STATUS_SUCCESS);
    ASSERT_EQ(cairo_image_surface_get_width(expected.get()), kSwitchWidth);
    ASSERT_EQ(cairo_image_surface_get_height(expected.get()), kSwitchHeight);
    // Anti-aliasing may differ by a step between cairo builds.
    EXPECT_LE(largest_difference(actual.get(), expected.get()), 2);
  }
  // Out of range draws as the nearer end.
  EXPECT_EQ(largest_difference(render(-0.5).get(), render(0).get()), 0);
  // Each temporary surface lives until the whole expression ends, so the raw pointers stay valid
  // during the comparison.
  EXPECT_EQ(largest_difference(render(1.5).get(), render(1).get()), 0);
}

}  // namespace
}  // namespace zoplin::platform::gtk
