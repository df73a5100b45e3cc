// The overlay window as a floating panel: a GTK utility window that never takes the focus, kept
// above the others and on every desktop, out of the taskbar and the pager. Main thread only.
#pragma once

#include <memory>

#include "platform/floating_panel.hpp"
#include "platform/gtk/page_windows.hpp"

namespace zoplin::platform::gtk {

class GtkFloatingPanel final : public FloatingPanel {
 public:
  explicit GtkFloatingPanel(std::shared_ptr<PageWindows> pages) : pages_(std::move(pages)) {}

  bool exists() const override;
  // Sets the window's hints before its first map, then realises it; fails when the window has no
  // X11 window behind it.
  Result<PanelTraits> convert() override;
  std::optional<Size> size() const override;
  std::optional<Rect> monitor_frame() const override;
  void move(Point top_left) override;
  void resize(Size size) override;
  bool set_frame(Rect frame, double input_height) override;
  void show_without_activating() override;
  void hide() override;

 private:
  GtkWindow* window() const;
  std::shared_ptr<PageWindows> pages_;
};

}  // namespace zoplin::platform::gtk
