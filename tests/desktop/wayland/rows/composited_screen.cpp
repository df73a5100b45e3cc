// Reading the root of weston's X server with XGetImage.
#include "desktop/wayland/rows/composited_screen.hpp"

#include <cstdlib>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace zoplin::test {
namespace {

// Per channel: anti-aliased edges and the renderer's rounding differ by less.
bool differs(std::uint32_t a, std::uint32_t b) {
  // The three channel differences are added up before the comparison: 16 in each makes 48 and
  // still counts as equal, while one channel off by 49 counts as changed.
  int sum = 0;
  for (int shift = 0; shift <= 16; shift += 8)
    sum += std::abs(static_cast<int>((a >> shift) & 0xff) - static_cast<int>((b >> shift) & 0xff));
  return sum > 48;
}

}  // namespace

CompositedScreen::CompositedScreen(const std::string& display)
    : dpy_(XOpenDisplay(display.c_str())) {}

CompositedScreen::~CompositedScreen() {
  if (dpy_ != nullptr) XCloseDisplay(dpy_);
}

// Needs an open display. When the server refuses either request the result is 0x0 with no pixels,
// which drawn_box answers with nothing.
Capture CompositedScreen::capture() const {
  Capture out;
  const Window root = DefaultRootWindow(dpy_);
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(dpy_, root, &attributes) == 0) return out;
  XImage* image =
      XGetImage(dpy_, root, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
  if (image == nullptr) return out;
  out.width = attributes.width;
  out.height = attributes.height;
  out.pixels.reserve(static_cast<std::size_t>(out.width) * out.height);
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x)
      out.pixels.push_back(static_cast<std::uint32_t>(XGetPixel(image, x, y) & 0xffffff));
  XDestroyImage(image);
  return out;
}

void CompositedScreen::nudge_pointer() {
  const Window root = DefaultRootWindow(dpy_);
  // The counter goes up first, so x alternates between 610 and 600. Each call thus asks for a
  // place other than the last one, since a warp to where the pointer already is would move
  // nothing.
  XWarpPointer(dpy_, 0, root, 0, 0, 0, 0, 600 + 10 * (++nudges_ % 2), 400);
  // Waits until the X server has handled the warp, not until the compositor has repainted, so a
  // caller has to capture repeatedly.
  XSync(dpy_, False);
}

std::optional<XFrame> drawn_box(const Capture& before, const Capture& now, int min_width,
                                int min_height) {
  // Equal sizes let one index address the same pixel in both captures.
  if (before.width != now.width || before.height != now.height || now.pixels.empty())
    return std::nullopt;
  std::vector<int> in_row(now.height), in_column(now.width);
  for (int y = 0; y < now.height; ++y)
    for (int x = 0; x < now.width; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * now.width + x;
      if (differs(before.pixels[i], now.pixels[i])) {
        ++in_row[y];
        ++in_column[x];
      }
    }
  int top = -1, bottom = -1, left = -1, right = -1;
  for (int y = 0; y < now.height; ++y)
    if (in_row[y] >= min_width) {
      // The first qualifying row fixes the top and each later one moves the bottom, so unchanged
      // rows in between stay inside the box.
      if (top < 0) top = y;
      bottom = y;
    }
  for (int x = 0; x < now.width; ++x)
    if (in_column[x] >= min_height) {
      if (left < 0) left = x;
      right = x;
    }
  if (top < 0 || left < 0) return std::nullopt;
  // Both edges are inclusive, hence the 1: rows 20 to 119 give a height of 100.
  return XFrame{left, top, right - left + 1, bottom - top + 1};
}

}  // namespace zoplin::test
