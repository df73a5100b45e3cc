// The switch's slide and picture.
#include "platform/gtk/tray_switch.hpp"

#include <algorithm>
#include <cmath>

namespace zoplin::platform::gtk {
namespace {

// The slide keeps a linear progress from 0 to 1 that moves with elapsed time; drawing eases it
// once and takes both the track colour and the knob position from the eased value.
constexpr Rgba kOff{0.47, 0.47, 0.5, 0.32};
constexpr Rgba kOn{0.204, 0.78, 0.349, 1.0};

double mix(double a, double b, double e) { return a + (b - a) * e; }

void capsule(cairo_t* cr, double w, double h) {
  double r = h / 2;
  cairo_new_sub_path(cr);
  cairo_arc(cr, w - r, r, r, -M_PI / 2, M_PI / 2);
  // Cairo joins this arc to the previous one with a straight line, the capsule's lower edge.
  cairo_arc(cr, r, r, r, M_PI / 2, 3 * M_PI / 2);
  cairo_close_path(cr);
}

}  // namespace

void SwitchSlide::advance(double seconds) {
  if (seconds <= 0 || !std::isfinite(seconds)) return;
  double step = seconds / kSlideSeconds;
  // A switch flipped halfway turns back from where it is.
  progress_ = on_ ? std::min(progress_ + step, 1.0) : std::max(progress_ - step, 0.0);
}

double eased(double progress) {
  double p = std::clamp(progress, 0.0, 1.0);
  // Slow at both ends: 0.25 gives 0.15625, 0.5 stays 0.5.
  return p * p * (3 - 2 * p);
}

Rgba track_colour(double e) {
  return {mix(kOff.r, kOn.r, e), mix(kOff.g, kOn.g, e), mix(kOff.b, kOn.b, e),
          mix(kOff.a, kOn.a, e)};
}

double knob_x(double e, double width, double height) {
  double d = height - 4;
  // Left edge of the knob, keeping a margin of 2: at 40 x 24 it runs from 2 to 18.
  return 2 + e * (width - d - 4);
}

void draw_switch(cairo_t* cr, double width, double height, double progress) {
  double e = eased(progress);
  auto c = track_colour(e);
  cairo_save(cr);
  cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
  capsule(cr, width, height);
  cairo_fill(cr);
  double d = height - 4;
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_arc(cr, knob_x(e, width, height) + d / 2, height / 2, d / 2, 0, 2 * M_PI);
  cairo_fill(cr);
  cairo_restore(cr);
}

}  // namespace zoplin::platform::gtk
