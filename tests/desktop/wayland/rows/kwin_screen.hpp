// What KWin composites on its output, captured through its screenshot interface on the session
// bus: the frame it paints after the call, the windows as the user sees them.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace zoplin::test {

struct Rgb {
  int r = 0, g = 0, b = 0;
};

// An area of the screen, a pixel a row after another from its top-left.
struct ScreenArea {
  int width = 0;
  int height = 0;
  std::vector<Rgb> pixels;
  Rgb at(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
  // The part of it at (x, y), `width` x `height`, inside it.
  ScreenArea part(int x, int y, int width, int height) const;
  // The share of its pixels, in percent, that differ from `other`'s (of the same size) by more
  // than a little in a channel; 100 when the sizes differ.
  int percent_differing(const ScreenArea& other) const;
  // How many of its pixels differ so from `other`'s; all of them when the sizes differ.
  std::size_t pixels_differing(const ScreenArea& other) const;
  // Writes it as a PNG; false when it could not.
  bool save_png(const std::filesystem::path& path) const;
};

// The area in the output's coordinates as KWin paints it next; `error` says why it could not
// (KWin refuses callers it does not trust unless started with
// KWIN_SCREENSHOT_NO_PERMISSION_CHECKS).
ScreenArea capture_area(const std::string& bus_address, int x, int y, int width, int height,
                        std::string& error);

}  // namespace zoplin::test
