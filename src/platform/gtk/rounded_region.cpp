// Rounded rectangles row by row: each corner row is inset by what the circle leaves out.
#include "platform/gtk/rounded_region.hpp"

#include <algorithm>
#include <cmath>

namespace zoplin::platform::gtk {

cairo_region_t* rounded_region(int width, int height, int radius) {
  cairo_region_t* region = cairo_region_create();
  if (width <= 0 || height <= 0) return region;
  const int r = std::clamp(radius, 0, std::min(width, height) / 2);
  for (int row = 0; row < r; ++row) {
    // The distance of this row's pixel centres from the corner circles' centre line.
    const double dy = r - (row + 0.5);
    const int inset = static_cast<int>(std::ceil(r - std::sqrt(r * r - dy * dy) - 0.5));
    const cairo_rectangle_int_t top{inset, row, width - 2 * inset, 1};
    const cairo_rectangle_int_t bottom{inset, height - 1 - row, width - 2 * inset, 1};
    cairo_region_union_rectangle(region, &top);
    cairo_region_union_rectangle(region, &bottom);
  }
  const cairo_rectangle_int_t middle{0, r, width, height - 2 * r};
  if (middle.height > 0) cairo_region_union_rectangle(region, &middle);
  return region;
}

}  // namespace zoplin::platform::gtk
