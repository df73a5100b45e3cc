// The overlay window as a floating panel: a GTK utility window that never takes the focus, kept
// above the others and on every desktop, out of the taskbar and the pager. Main thread only.
#pragma once

#include <memory>
#include <optional>

#include "platform/floating_panel.hpp"
#include "platform/gtk/page_windows.hpp"

namespace zoplin::platform::gtk {

class GtkFloatingPanel final : public FloatingPanel {
 public:
  explicit GtkFloatingPanel(std::shared_ptr<PageWindows> pages) : pages_(std::move(pages)) {}
  ~GtkFloatingPanel() override;
  GtkFloatingPanel(const GtkFloatingPanel&) = delete;
  GtkFloatingPanel& operator=(const GtkFloatingPanel&) = delete;

  bool exists() const override;
  // Sets the window's hints before its first map, then realises it; fails when the window has no
  // X11 window behind it.
  Result<PanelTraits> convert() override;
  std::optional<Size> size() const override;
  std::optional<Rect> monitor_frame() const override;
  void move(Point top_left) override;
  void resize(Size size) override;
  bool set_frame(Rect frame, double input_height) override;
  void confirm_frame() override;
  // A window not on screen is mapped once the page's height is applied (set_frame or
  // confirm_frame), at most kFitWait later: a compositor may keep an override-redirect window
  // where, and as large as, it was first mapped.
  // Under a compositor the window is mapped clear and taking no clicks, and shown once the page
  // says it painted this showing (page_painted), at most kPaintWait after the map: the web view
  // paints a window only once it is mapped, and the compositor would show it empty for a tenth of
  // a second or with the last showing's picture for a frame or two.
  void show_without_activating() override;
  void hide() override;
  void page_painted() override;

  static constexpr unsigned kFitWaitMs = 1000;
  static constexpr unsigned kPaintWaitMs = 1000;

 private:
  GtkWindow* window() const;
  void map_now();
  void cancel_fit_wait();
  void hold_until_painted();
  void reveal();
  void stop_paint_waits();
  // The window's shapes over what the page draws, the top `drawn` pixels with their rounded
  // corners: its input shape always (empty while held clear); its bounding shape too without a
  // compositor, which would paint the clear rest of the window opaque.
  void apply_shapes();

  std::shared_ptr<PageWindows> pages_;
  bool awaiting_fit_ = false;
  unsigned fit_wait_ = 0;  // GLib source id, 0 when none
  bool held_ = false;      // mapped clear, waiting for the page's paint
  unsigned paint_wait_ = 0;
  // After the page's word: the window's frame clock (a reference of ours), whose next paint
  // shows the window; null otherwise.
  GdkFrameClock* paint_clock_ = nullptr;
  unsigned long after_paint_handler_ = 0;
  unsigned long composited_handler_ = 0;
  int shape_width_ = 0, shape_height_ = 0, drawn_ = 0;
  std::optional<Point> last_position_;
};

}  // namespace zoplin::platform::gtk
