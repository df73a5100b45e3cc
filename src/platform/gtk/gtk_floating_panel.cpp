// The overlay's window hints and its geometry.
#include "platform/gtk/gtk_floating_panel.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include <X11/extensions/shape.h>
#include <gdk/gdkx.h>

#include "platform/gtk/rounded_region.hpp"

namespace zoplin::platform::gtk {
namespace {

// The corners of the page's strips (the card's are rounder): the clear pixels outside them take
// no clicks and, without a compositor, are not part of the window.
constexpr int kCornerRadius = 12;

}  // namespace

GtkFloatingPanel::~GtkFloatingPanel() {
  cancel_fit_wait();
  stop_paint_waits();
  if (composited_handler_ != 0)
    g_signal_handler_disconnect(gdk_screen_get_default(), composited_handler_);
}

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
  // A compositor that starts or ends changes whether the clear part must be cut off the window.
  if (composited_handler_ == 0)
    composited_handler_ = g_signal_connect_swapped(
        gtk_widget_get_screen(GTK_WIDGET(w)), "composited-changed",
        G_CALLBACK(+[](GtkFloatingPanel* self) { self->apply_shapes(); }), this);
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
  last_position_ = top_left;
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
  shape_width_ = std::max(1, static_cast<int>(std::ceil(frame.width)));
  shape_height_ = std::max(1, static_cast<int>(std::lround(frame.height)));
  drawn_ = std::clamp(static_cast<int>(std::ceil(input_height)), 1, shape_height_);
  apply_shapes();
  if (awaiting_fit_) map_now();
  return true;
}

void GtkFloatingPanel::apply_shapes() {
  GtkWindow* w = window();
  if (!w || drawn_ == 0) return;
  cairo_region_t* region = rounded_region(shape_width_, drawn_, kCornerRadius);
  cairo_region_t* none = cairo_region_create();
  gtk_widget_input_shape_combine_region(GTK_WIDGET(w), held_ ? none : region);
  cairo_region_destroy(none);
  // The bounding shape goes to the X server alone: GDK, given it, paints a shaped toplevel from
  // the wrong edge (the top of a strip came out black), and the server clips all the same.
  GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(w));
  if (native && GDK_IS_X11_WINDOW(native)) {
    Display* dpy = GDK_WINDOW_XDISPLAY(native);
    const Window xid = GDK_WINDOW_XID(native);
    if (gdk_screen_is_composited(gtk_widget_get_screen(GTK_WIDGET(w)))) {
      XShapeCombineMask(dpy, xid, ShapeBounding, 0, 0, 0L, ShapeSet);
    } else {
      std::vector<XRectangle> rects;
      for (int i = 0; i < cairo_region_num_rectangles(region); ++i) {
        cairo_rectangle_int_t r;
        cairo_region_get_rectangle(region, i, &r);
        rects.push_back({static_cast<short>(r.x), static_cast<short>(r.y),
                         static_cast<unsigned short>(r.width),
                         static_cast<unsigned short>(r.height)});
      }
      XShapeCombineRectangles(dpy, xid, ShapeBounding, 0, 0, rects.data(),
                              static_cast<int>(rects.size()), ShapeSet, Unsorted);
    }
  }
  cairo_region_destroy(region);
}

void GtkFloatingPanel::confirm_frame() {
  if (awaiting_fit_) map_now();
}

void GtkFloatingPanel::show_without_activating() {
  GtkWindow* w = window();
  if (!w) return;
  if (gtk_widget_get_visible(GTK_WIDGET(w))) {
    if (GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(w))) gdk_window_raise(native);
    return;
  }
  awaiting_fit_ = true;
  if (fit_wait_ == 0)
    fit_wait_ = g_timeout_add(
        kFitWaitMs,
        +[](gpointer self) {
          auto* panel = static_cast<GtkFloatingPanel*>(self);
          panel->fit_wait_ = 0;
          panel->map_now();
          return gboolean(G_SOURCE_REMOVE);
        },
        this);
}

void GtkFloatingPanel::map_now() {
  cancel_fit_wait();
  awaiting_fit_ = false;
  GtkWindow* w = window();
  if (!w) return;
  // Without a compositor the server shows the window as the web view paints it, and ignores
  // the opacity.
  if (gdk_screen_is_composited(gtk_widget_get_screen(GTK_WIDGET(w)))) hold_until_painted();
  // Input hint off and no focus on map: mapping and raising leave the focus where it is.
  gtk_widget_show(GTK_WIDGET(w));
  // GTK places a window mapped a main-loop turn or more after its last move by its own guess (a
  // card that waited in vain for its page's height came out 280 px left of its corner): the
  // corner once more, a no-op when the map kept it.
  if (last_position_) move(*last_position_);
  if (GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(w))) gdk_window_raise(native);
}

void GtkFloatingPanel::cancel_fit_wait() {
  if (fit_wait_ != 0) g_source_remove(fit_wait_);
  fit_wait_ = 0;
}

void GtkFloatingPanel::hold_until_painted() {
  GtkWindow* w = window();
  GdkWindow* native = w ? gtk_widget_get_window(GTK_WIDGET(w)) : nullptr;
  if (!native) return;
  held_ = true;
  // Before the map, so that no frame of the compositor has the window opaque.
  gdk_window_set_opacity(native, 0.0);
  apply_shapes();
  stop_paint_waits();
  // A page that never says it painted (its web process gone) shows as it is then.
  paint_wait_ = g_timeout_add(
      kPaintWaitMs,
      +[](gpointer self) {
        auto* panel = static_cast<GtkFloatingPanel*>(self);
        panel->paint_wait_ = 0;
        panel->reveal();
        return gboolean(G_SOURCE_REMOVE);
      },
      this);
}

void GtkFloatingPanel::page_painted() {
  GtkWindow* w = window();
  GdkWindow* native = w ? gtk_widget_get_window(GTK_WIDGET(w)) : nullptr;
  GdkFrameClock* clock = native ? gdk_window_get_frame_clock(native) : nullptr;
  if (!held_ || paint_clock_ != nullptr) return;
  if (!clock) return reveal();
  // The page's frame reaches the window a paint later than the page's word: shown on the next
  // paint of the window, which is asked for in case the frame was in it already.
  paint_clock_ = GDK_FRAME_CLOCK(g_object_ref(clock));
  after_paint_handler_ =
      g_signal_connect_swapped(paint_clock_, "after-paint",
                               G_CALLBACK(+[](GtkFloatingPanel* self) { self->reveal(); }), this);
  gtk_widget_queue_draw(GTK_WIDGET(w));
}

void GtkFloatingPanel::stop_paint_waits() {
  if (paint_wait_ != 0) g_source_remove(paint_wait_);
  paint_wait_ = 0;
  if (paint_clock_ != nullptr) {
    g_signal_handler_disconnect(paint_clock_, after_paint_handler_);
    g_object_unref(paint_clock_);
  }
  paint_clock_ = nullptr;
  after_paint_handler_ = 0;
}

void GtkFloatingPanel::reveal() {
  stop_paint_waits();
  held_ = false;
  GtkWindow* w = window();
  GdkWindow* native = w ? gtk_widget_get_window(GTK_WIDGET(w)) : nullptr;
  if (!native) return;
  gdk_window_set_opacity(native, 1.0);
  apply_shapes();
}

void GtkFloatingPanel::hide() {
  cancel_fit_wait();
  awaiting_fit_ = false;
  GtkWindow* w = window();
  if (!w) return;
  gtk_widget_hide(GTK_WIDGET(w));
  // Hidden before the page painted: opaque and taking clicks again, for a showing without a
  // compositor.
  if (held_) reveal();
}

}  // namespace zoplin::platform::gtk
