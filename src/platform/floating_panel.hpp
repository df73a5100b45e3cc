// The overlay window as a floating panel: never takes the focus, stays above other windows, shows
// on every workspace, skips the taskbar. Every operation runs on the main thread; sizes and
// positions are logical pixels of the window's outer frame.
#pragma once

#include <optional>
#include <string>

#include "platform/geometry.hpp"
#include "util/result.hpp"

namespace zoplin::platform {

// What the converted panel answers about itself, for the start-up line: the window's type as the
// window manager sees it, and whether it takes the keyboard focus, takes it when mapped, or hides
// when the focus leaves it.
struct PanelTraits {
  std::string window_type;
  bool accepts_focus = false;
  bool focus_on_map = false;
  bool hides_on_focus_out = false;
};

class FloatingPanel {
 public:
  virtual ~FloatingPanel() = default;

  // Whether the overlay window exists.
  virtual bool exists() const = 0;
  // Turns the overlay window into the panel, once at start-up. Fails when the window's native
  // handle cannot be had.
  virtual Result<PanelTraits> convert() = 0;

  // The window's outer size; nothing when it cannot be read.
  virtual std::optional<Size> size() const = 0;
  // The frame of the monitor that holds the window; nothing when unknown.
  virtual std::optional<Rect> monitor_frame() const = 0;

  // Failures of the changes below are the desktop's to ignore.
  virtual void move(Point top_left) = 0;
  virtual void resize(Size size) = 0;
  // Moves and resizes in one step. Only the top `input_height` pixels take the pointer (the page
  // draws nothing below them): clicks on the rest reach the window beneath. False when the window
  // has no native frame yet (never realised); nothing changed then.
  virtual bool set_frame(Rect frame, double input_height) = 0;
  // The page asked again for the frame the panel has: a showing that waits for the page's height
  // may go on screen now.
  virtual void confirm_frame() = 0;
  // Brings the panel to the front without activating the application or taking the focus. A
  // panel that is not on screen may wait for the next set_frame or confirm_frame (or a short
  // while) before it shows, so that it appears at the page's size.
  virtual void show_without_activating() = 0;
  virtual void hide() = 0;
  // The page has drawn what it shows into the window on screen: a panel kept clear until then
  // may show it now.
  virtual void page_painted() = 0;
};

}  // namespace zoplin::platform
