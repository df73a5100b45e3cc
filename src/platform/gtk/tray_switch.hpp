// The on/off switch of the tray menu's card-kind rows: its slide, advanced by frame time, and its
// picture (a capsule track that turns green and a white knob), drawn with cairo.
#pragma once

#include <cairo.h>

namespace zoplin::platform::gtk {

inline constexpr int kSwitchWidth = 40;
inline constexpr int kSwitchHeight = 24;
// The time of a slide from one end to the other, whatever the panel's frame rate.
inline constexpr double kSlideSeconds = 0.18;

struct Rgba {
  double r, g, b, a;
};

// The knob's position: 0 at the off end, 1 at the on end; `on` is the end it moves to.
class SwitchSlide {
 public:
  explicit SwitchSlide(bool on) : progress_(on ? 1.0 : 0.0), on_(on) {}

  bool on() const { return on_; }
  double progress() const { return progress_; }
  // Sets the end to move to; the knob goes on from where it is.
  void set_on(bool on) { on_ = on; }
  // True while the knob is not at its end.
  bool moving() const { return progress_ != target(); }
  // Moves the knob by `seconds` of frame time towards its end, stopping there.
  void advance(double seconds);

 private:
  double target() const { return on_ ? 1.0 : 0.0; }
  double progress_;
  bool on_;
};

// Smoothstep of the progress clamped to [0, 1].
double eased(double progress);
// The track colour between the off grey (0.47, 0.47, 0.5, 0.32) and the on green
// (0.204, 0.78, 0.349, 1) for an eased value.
Rgba track_colour(double e);
// The left edge of the knob (diameter height − 4) in a switch `width` wide.
double knob_x(double e, double width, double height);

// Draws the switch filling width × height at the given progress.
void draw_switch(cairo_t* cr, double width, double height, double progress);

}  // namespace zoplin::platform::gtk
