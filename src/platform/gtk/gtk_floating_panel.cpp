// The overlay's window hints and its geometry.
#include "platform/gtk/gtk_floating_panel.hpp"

#include <cmath>

#include <gdk/gdkx.h>

namespace zoplin::platform::gtk {

GtkWindow* GtkFloatingPanel::window() const {
  auto* view = pages_->find("overlay");
  return view ? view->window() : nullptr;
}

bool GtkFloatingPanel::exists() const { return window() != nullptr; }

Result<PanelTraits> GtkFloatingPanel::convert() {
  GtkWindow* w = window();
  if (!w) return Err{"overlay window not found"};
  // The window manager reads the type and the input hints when the window is first mapped.
  gtk_window_set_type_hint(w, GDK_WINDOW_TYPE_HINT_UTILITY);
  gtk_window_set_accept_focus(w, FALSE);
  gtk_window_set_focus_on_map(w, FALSE);
  gtk_window_set_decorated(w, FALSE);
  gtk_window_set_keep_above(w, TRUE);
  gtk_window_stick(w);
  gtk_window_set_skip_taskbar_hint(w, TRUE);
  gtk_window_set_skip_pager_hint(w, TRUE);
  // GTK pins a window the user cannot resize to its largest size so far (minimum = maximum in its
  // size hints), so the panel would never shrink to a shorter page: the program sizes it alone.
  gtk_window_set_resizable(w, TRUE);
  gtk_widget_realize(GTK_WIDGET(w));
  GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(w));
  if (!native || !GDK_IS_X11_WINDOW(native)) return Err{"the overlay window has no X11 window"};
  // Kept out of the window manager's hands: it stacks the panel where the program puts it, above
  // a focused full-screen window too, and never gives it the focus.
  gdk_window_set_override_redirect(native, TRUE);
  return PanelTraits{"utility", false, false, false};
}

std::optional<Size> GtkFloatingPanel::size() const {
  GtkWindow* w = window();
  if (!w) return std::nullopt;
  int width = 0, height = 0;
  gtk_window_get_size(w, &width, &height);
  return Size{static_cast<double>(width), static_cast<double>(height)};
}

std::optional<Rect> GtkFloatingPanel::monitor_frame() const {
  GtkWindow* w = window();
  GdkWindow* native = w ? gtk_widget_get_window(GTK_WIDGET(w)) : nullptr;
  if (!native) return std::nullopt;
  GdkMonitor* monitor = gdk_display_get_monitor_at_window(gdk_window_get_display(native), native);
  if (!monitor) return std::nullopt;
  GdkRectangle r;
  gdk_monitor_get_geometry(monitor, &r);
  return Rect{double(r.x), double(r.y), double(r.width), double(r.height)};
}

void GtkFloatingPanel::move(Point top_left) {
  if (GtkWindow* w = window())
    gtk_window_move(w, static_cast<int>(std::lround(top_left.x)),
                    static_cast<int>(std::lround(top_left.y)));
}

void GtkFloatingPanel::resize(Size size) {
  GtkWindow* w = window();
  if (!w) return;
  const int width = std::max(1, static_cast<int>(std::lround(size.width)));
  const int height = std::max(1, static_cast<int>(std::lround(size.height)));
  // The page's own height is the one wanted, not the web view's preferred minimum.
  if (GtkWidget* child = gtk_bin_get_child(GTK_BIN(w))) gtk_widget_set_size_request(child, 1, 1);
  gtk_window_set_default_size(w, width, height);
  gtk_window_resize(w, width, height);
}

bool GtkFloatingPanel::set_frame(Rect frame, double input_height) {
  GtkWindow* w = window();
  if (!w || !gtk_widget_get_realized(GTK_WIDGET(w))) return false;
  move({frame.x, frame.y});
  resize({frame.width, frame.height});
  // An input shape of the part the page draws; the whole window takes input again without one.
  if (input_height < frame.height) {
    const cairo_rectangle_int_t taken{0, 0, static_cast<int>(std::ceil(frame.width)),
                                      std::max(1, static_cast<int>(std::ceil(input_height)))};
    cairo_region_t* region = cairo_region_create_rectangle(&taken);
    gtk_widget_input_shape_combine_region(GTK_WIDGET(w), region);
    cairo_region_destroy(region);
  } else {
    gtk_widget_input_shape_combine_region(GTK_WIDGET(w), nullptr);
  }
  return true;
}

void GtkFloatingPanel::show_without_activating() {
  GtkWindow* w = window();
  if (!w) return;
  // Input hint off and no focus on map: mapping and raising leave the focus where it is.
  gtk_widget_show(GTK_WIDGET(w));
  if (GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(w))) gdk_window_raise(native);
}

void GtkFloatingPanel::hide() {
  if (GtkWindow* w = window()) gtk_widget_hide(GTK_WIDGET(w));
}

}  // namespace zoplin::platform::gtk
