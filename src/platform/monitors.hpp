// The connected monitors as the desktop reports them, in logical pixels (top-down).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/geometry.hpp"

namespace zoplin::platform {

struct Monitor {
  // The number the desktop gives this output for the session (the XRandR output id); 0 for none.
  std::uint64_t number = 0;
  // The name people know the monitor by (the EDID product name or the connector).
  std::string name;
  Rect frame;
  // The frame without panels and docks (the work area).
  Rect visible;
  double scale = 1.0;
  // The desktop's own primary flag; X11 may flag no monitor at all.
  bool primary = false;
  // The EDID manufacturer, product and serial numbers; 0 when the monitor gives none.
  std::uint32_t vendor = 0;
  std::uint32_t model = 0;
  std::uint32_t serial = 0;
};

class Monitors {
 public:
  virtual ~Monitors() = default;
  // Every connected monitor in the desktop's order. Main thread only.
  virtual std::vector<Monitor> list() const = 0;
  // The primary monitor's frame (the first monitor when none is flagged); nothing when the
  // desktop reports no monitor. Main thread only.
  virtual std::optional<Rect> primary_frame() const = 0;
};

}  // namespace zoplin::platform
