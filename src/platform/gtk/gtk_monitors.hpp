// The monitors as GDK reports them, with the EDID identity of each from XRandR. Main thread only.
#pragma once

#include <optional>

#include "platform/linux/weston_panel.hpp"
#include "platform/monitors.hpp"

namespace zoplin::platform::gtk {

class GtkMonitors final : public Monitors {
 public:
  std::vector<Monitor> list() const override;
  std::optional<Rect> primary_frame() const override;

 private:
  // Weston's panel, learnt at the first monitor that has no work area of its own; the
  // compositor's configuration holds for its run.
  mutable std::optional<std::optional<linux::WestonPanel>> weston_panel_;
};

}  // namespace zoplin::platform::gtk
