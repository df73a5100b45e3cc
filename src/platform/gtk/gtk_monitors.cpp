// GDK monitor geometry joined with the RandR 1.5 monitors' outputs and their EDID property, matched
// by their frames in device pixels.
#include "platform/gtk/gtk_monitors.hpp"

#include <memory>

#include <X11/Xatom.h>
#include <X11/extensions/Xrandr.h>
#include <gdk/gdk.h>
#include <gdk/gdkx.h>

#include "platform/edid.hpp"
#include "util/log.hpp"
#include "util/system.hpp"

namespace zoplin::platform::gtk {
namespace {

// Builds the monitor list afresh on each call: GDK supplies the frames, work areas, scale and
// primary flag, RandR the output ids and EDID identities. The RandR entries are collected first;
// then each GDK monitor, its logical frame multiplied by its scale, takes the first entry with
// exactly the same frame, and keeps GDK's data alone when none matches. The one state kept between
// calls is the answer about weston's panel.
struct XFreeDeleter {
  void operator()(void* p) const { XFree(p); }
};
struct MonitorsDeleter {
  void operator()(XRRMonitorInfo* m) const { XRRFreeMonitors(m); }
};

struct OutputIdentity {
  GdkRectangle device_frame{};
  std::uint64_t output = 0;
  std::optional<edid::Identity> id;
};

std::optional<edid::Identity> read_edid(Display* dpy, RROutput output) {
  Atom edid_atom = XInternAtom(dpy, "EDID", True);
  if (edid_atom == 0) return std::nullopt;
  Atom type = 0;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* raw = nullptr;
  // The length counts 32-bit units, so 256 reads at most 1024 bytes.
  if (XRRGetOutputProperty(dpy, output, edid_atom, 0, 256, False, False, AnyPropertyType, &type,
                           &format, &items, &after, &raw) != Success)
    return std::nullopt;
  std::unique_ptr<unsigned char, XFreeDeleter> data(raw);
  // The item count is a byte count only for format 8; an output without the property answers with
  // format 0 and ends here too.
  if (!data || format != 8) return std::nullopt;
  return edid::parse({data.get(), items});
}

// The RandR monitors of the screen, each with its first output and that output's EDID.
std::vector<OutputIdentity> randr_identities(GdkDisplay* display) {
  std::vector<OutputIdentity> out;
  if (!GDK_IS_X11_DISPLAY(display)) return out;
  Display* dpy = GDK_DISPLAY_XDISPLAY(display);
  // An output can vanish between the listing and the property request; outside a trap, GDK's
  // handler would end the program on the resulting X error.
  gdk_x11_display_error_trap_push(display);
  int count = 0;
  std::unique_ptr<XRRMonitorInfo, MonitorsDeleter> monitors(
      XRRGetMonitors(dpy, DefaultRootWindow(dpy), True, &count));
  for (int i = 0; monitors && i < count; ++i) {
    const XRRMonitorInfo& m = monitors.get()[i];
    OutputIdentity entry;
    entry.device_frame = {m.x, m.y, m.width, m.height};
    if (m.noutput > 0) {
      entry.output = m.outputs[0];
      entry.id = read_edid(dpy, m.outputs[0]);
    }
    out.push_back(entry);
  }
  gdk_x11_display_error_trap_pop_ignored(display);
  return out;
}

Rect to_rect(const GdkRectangle& r) {
  return {double(r.x), double(r.y), double(r.width), double(r.height)};
}

}  // namespace

std::vector<Monitor> GtkMonitors::list() const {
  std::vector<Monitor> out;
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return out;
  auto identities = randr_identities(display);
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
    GdkMonitor* gm = gdk_display_get_monitor(display, i);
    GdkRectangle geometry, workarea;
    gdk_monitor_get_geometry(gm, &geometry);
    gdk_monitor_get_workarea(gm, &workarea);
    Monitor m;
    m.frame = to_rect(geometry);
    m.visible = to_rect(workarea);
    // Without a work area from the session (GDK then gives the whole monitor), weston's panel
    // still covers an edge of every output.
    if (m.visible == m.frame) {
      // The outer optional tells whether the session was asked, the inner whether it has a panel,
      // so a missing panel is remembered too and the session is asked once per GtkMonitors.
      if (!weston_panel_) {
        weston_panel_ =
            linux::session_weston_panel([](const char* name) { return util::env_var(name); });
        if (*weston_panel_)
          util::log::infof("overlay", "weston's panel takes {} px of each monitor's edge",
                           (*weston_panel_)->thickness);
      }
      if (*weston_panel_) m.visible = linux::outside_panel(m.frame, **weston_panel_);
    }
    m.scale = gdk_monitor_get_scale_factor(gm);
    m.primary = gdk_monitor_is_primary(gm);
    if (const char* model = gdk_monitor_get_model(gm)) m.name = model;
    const int scale = gdk_monitor_get_scale_factor(gm);
    for (const auto& entry : identities) {
      const auto& d = entry.device_frame;
      // For example, a 1920x1080 monitor at logical x 1920 with scale 2 matches only a RandR frame
      // at x 3840 measuring 3840x2160.
      if (d.x != geometry.x * scale || d.y != geometry.y * scale ||
          d.width != geometry.width * scale || d.height != geometry.height * scale)
        continue;
      m.number = entry.output;
      if (entry.id) {
        m.vendor = entry.id->vendor;
        m.model = entry.id->model;
        m.serial = entry.id->serial;
        // An EDID without a name leaves GDK's model string in place.
        if (!entry.id->name.empty()) m.name = entry.id->name;
      }
      break;
    }
    out.push_back(std::move(m));
  }
  return out;
}

// Falls back to the first listed monitor when none is marked primary, so the result is empty only
// when the list is.
std::optional<Rect> GtkMonitors::primary_frame() const {
  auto monitors = list();
  for (const auto& m : monitors)
    if (m.primary) return m.frame;
  if (!monitors.empty()) return monitors.front().frame;
  return std::nullopt;
}

}  // namespace zoplin::platform::gtk
