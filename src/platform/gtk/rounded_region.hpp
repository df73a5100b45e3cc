// A rectangle with rounded corners as a pixel region, for window shapes.
#pragma once

#include <cairo.h>

namespace zoplin::platform::gtk {

// The pixels of a width x height rectangle at the origin whose corners are quarter circles of
// `radius` (at most half the smaller side): a pixel belongs when its centre lies inside. The
// caller destroys the region.
cairo_region_t* rounded_region(int width, int height, int radius);

}  // namespace zoplin::platform::gtk
