// What weston composites, read back from the X server it draws its output in: a capture of that
// server's root, and the part of it a window drew, told from a capture without it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "desktop/overlay_app_rig.hpp"

struct _XDisplay;

namespace zoplin::test {

struct Capture {
  int width = 0;
  int height = 0;
  // 0xRRGGBB, row by row.
  std::vector<std::uint32_t> pixels;
};

class CompositedScreen {
 public:
  // On the X server `display` (":3"); open() says whether it could connect.
  explicit CompositedScreen(const std::string& display);
  ~CompositedScreen();
  CompositedScreen(const CompositedScreen&) = delete;
  CompositedScreen& operator=(const CompositedScreen&) = delete;
  bool open() const { return dpy_ != nullptr; }

  Capture capture() const;
  // Moves the pointer of the compositor's seat a step, within the middle of the screen: the
  // compositor repaints its output, as a live desktop soon does for one reason or another.
  void nudge_pointer();

 private:
  _XDisplay* dpy_;
  int nudges_ = 0;
};

// The box around what differs from `before`: rows with at least `min_width` changed pixels and
// columns with at least `min_height`, so that a pointer's sprite or a clock's digits count for
// nothing. Nothing when no row and column qualify.
std::optional<XFrame> drawn_box(const Capture& before, const Capture& now, int min_width,
                                int min_height);

}  // namespace zoplin::test
