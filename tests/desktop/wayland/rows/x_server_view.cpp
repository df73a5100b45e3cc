// Reading the root's and the windows' properties with Xlib.
#include "desktop/wayland/rows/x_server_view.hpp"

#include <optional>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace zoplin::test {
namespace {

// One 32-bit value of the window's property; nothing when it has none of that type.
std::optional<unsigned long> value_of(Display* dpy, Window window, const char* name, Atom type) {
  Atom actual = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::optional<unsigned long> out;
  // The length of 1 is in 32-bit units, so at most one value comes back. A property of another
  // type still returns Success, but with a count of 0. Xlib hands out format 32 values as longs,
  // even where a long has 64 bits, hence the cast.
  if (XGetWindowProperty(dpy, window, XInternAtom(dpy, name, False), 0, 1, False, type, &actual,
                         &format, &count, &after, &data) == Success &&
      data != nullptr && count == 1 && format == 32)
    out = *reinterpret_cast<unsigned long*>(data);
  if (data != nullptr) XFree(data);
  return out;
}

// Searches depth first and stops at the first match. `depth` is the number of levels still to look
// at: 3 from the root covers its children, their children and one level more.
unsigned long find(Display* dpy, Window parent, std::uint32_t pid, int depth) {
  Window root = 0, up = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(dpy, parent, &root, &up, &children, &count) == 0) return 0;
  unsigned long found = 0;
  for (unsigned int i = 0; i < count && found == 0; ++i) {
    // A window without the property gives an empty optional, which equals no pid, not even 0.
    if (value_of(dpy, children[i], "_NET_WM_PID", XA_CARDINAL) == pid)
      found = children[i];
    else if (depth > 1)
      found = find(dpy, children[i], pid, depth - 1);
  }
  if (children != nullptr) XFree(children);
  return found;
}

}  // namespace

XServerView::XServerView() : dpy_(XOpenDisplay(nullptr)) {}

XServerView::~XServerView() {
  if (dpy_ != nullptr) XCloseDisplay(dpy_);
}

unsigned long XServerView::active() const {
  // A missing property and one holding None both come out as 0.
  return value_of(dpy_, DefaultRootWindow(dpy_), "_NET_ACTIVE_WINDOW", XA_WINDOW).value_or(0);
}

unsigned long XServerView::window_of(std::uint32_t pid) const {
  return find(dpy_, DefaultRootWindow(dpy_), pid, 3);
}

void XServerView::make_full_screen(unsigned long window) const {
  // Zeroed first, so data.l[2], the second state to change, stays empty.
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = window;
  e.xclient.message_type = XInternAtom(dpy_, "_NET_WM_STATE", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = 1;  // add
  e.xclient.data.l[1] = long(XInternAtom(dpy_, "_NET_WM_STATE_FULLSCREEN", False));
  e.xclient.data.l[3] = 1;  // from an application
  // Sent to the root with these masks, the message reaches the window manager, which selects for
  // them there.
  XSendEvent(dpy_, DefaultRootWindow(dpy_), False,
             SubstructureRedirectMask | SubstructureNotifyMask, &e);
  // Only sends the request. The window manager acts on it later, so callers have to poll
  // covers_screen for the result.
  XFlush(dpy_);
}

bool XServerView::covers_screen(unsigned long window) const {
  Window root = 0, child = 0;
  int x = 0, y = 0;
  unsigned width = 0, height = 0, border = 0, depth = 0;
  // XGetGeometry gives a position relative to the parent, which for a framed window is its frame.
  // The translation then overwrites x and y with root coordinates, using the root the first call
  // filled in, so the order matters.
  if (XGetGeometry(dpy_, window, &root, &x, &y, &width, &height, &border, &depth) == 0 ||
      XTranslateCoordinates(dpy_, window, root, 0, 0, &x, &y, &child) == 0)
    return false;
  return x == 0 && y == 0 && int(width) == DisplayWidth(dpy_, DefaultScreen(dpy_)) &&
         int(height) == DisplayHeight(dpy_, DefaultScreen(dpy_));
}

bool XServerView::viewable(unsigned long window) const {
  XWindowAttributes attributes{};
  // A mapped window under an unmapped ancestor is IsUnviewable and gives false, as does a failed
  // request.
  return XGetWindowAttributes(dpy_, window, &attributes) != 0 && attributes.map_state == IsViewable;
}

}  // namespace zoplin::test
