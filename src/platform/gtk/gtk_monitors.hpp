// The monitors as GDK reports them, with the EDID identity of each from XRandR. Main thread only.
#pragma once

#include "platform/monitors.hpp"

namespace zoplin::platform::gtk {

class GtkMonitors final : public Monitors {
 public:
  std::vector<Monitor> list() const override;
  std::optional<Rect> primary_frame() const override;
};

}  // namespace zoplin::platform::gtk
