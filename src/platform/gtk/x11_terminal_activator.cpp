// EWMH lookups and requests over Xlib, on GDK's display.
#include "platform/gtk/x11_terminal_activator.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <string>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk/gdkx.h>

namespace zoplin::platform::gtk {
namespace {

// Child windows between a WINDOWID (a terminal names its drawing widget) and the client window.
constexpr int kMaxParentHops = 8;
// More clients than any desktop has; bounds the property read.
constexpr long kMaxClients = 4096;
// EWMH source indication of a pager: the user asked for the window through another program's
// control, so the window manager does not treat it as focus stealing.
constexpr long kSourcePager = 2;
constexpr unsigned long kAllDesktops = 0xFFFFFFFFUL;

// Pushes an X error trap for its lifetime; errors() syncs and says whether a request failed.
class ErrorTrap {
 public:
  explicit ErrorTrap(GdkDisplay* display) : display_(display) {
    gdk_x11_display_error_trap_push(display_);
  }
  ~ErrorTrap() {
    if (!popped_) gdk_x11_display_error_trap_pop_ignored(display_);
  }
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;
  bool failed() {
    popped_ = true;
    return gdk_x11_display_error_trap_pop(display_) != 0;
  }

 private:
  GdkDisplay* display_;
  bool popped_ = false;
};

GdkDisplay* x11_display() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return nullptr;
  return display;
}

Atom atom(Display* dpy, const char* name) { return XInternAtom(dpy, name, False); }

// A 32-bit list property (CARDINAL, WINDOW, ATOM), as Xlib hands it: one unsigned long each.
std::vector<unsigned long> list_property(Display* dpy, Window w, const char* name, Atom type,
                                         long max_items) {
  Atom actual = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  int status = XGetWindowProperty(dpy, w, atom(dpy, name), 0, max_items, False, type, &actual,
                                  &format, &count, &after, &data);
  std::vector<unsigned long> out;
  if (status == Success && data != nullptr && actual == type && format == 32) {
    const auto* items = reinterpret_cast<const unsigned long*>(data);  // NOLINT: Xlib's layout
    out.assign(items, items + count);
  }
  if (data != nullptr) XFree(data);
  return out;
}

std::optional<unsigned long> cardinal(Display* dpy, Window w, const char* name) {
  auto values = list_property(dpy, w, name, XA_CARDINAL, 1);
  if (values.empty()) return std::nullopt;
  return values.front();
}

// Bottom to top; the plain client list where the manager keeps no stacking order.
std::vector<unsigned long> clients(Display* dpy, Window root) {
  auto stacking = list_property(dpy, root, "_NET_CLIENT_LIST_STACKING", XA_WINDOW, kMaxClients);
  if (!stacking.empty()) return stacking;
  return list_property(dpy, root, "_NET_CLIENT_LIST", XA_WINDOW, kMaxClients);
}

std::string host_name() {
  std::array<char, HOST_NAME_MAX + 1> name{};
  if (gethostname(name.data(), name.size() - 1) != 0) return {};
  return std::string(name.data());
}

std::string client_machine(Display* dpy, Window w) {
  XTextProperty prop{};
  if (XGetWMClientMachine(dpy, w, &prop) == 0 || prop.value == nullptr) return {};
  std::string out;
  if (prop.format == 8) out.assign(reinterpret_cast<const char*>(prop.value), prop.nitems);
  XFree(prop.value);
  return out;
}

// The client window that is `w` or holds it, following parents a few steps up.
std::optional<Window> client_holding(Display* dpy, Window w,
                                     const std::vector<unsigned long>& list) {
  for (int hop = 0; hop <= kMaxParentHops && w != None; ++hop) {
    if (std::find(list.begin(), list.end(), w) != list.end()) return w;
    Window root = None;
    Window parent = None;
    Window* children = nullptr;
    unsigned int n = 0;
    if (XQueryTree(dpy, w, &root, &parent, &children, &n) == 0) return std::nullopt;
    if (children != nullptr) XFree(children);
    if (parent == root) return std::nullopt;
    w = parent;
  }
  return std::nullopt;
}

// A window manager that follows EWMH and takes activation requests.
bool ewmh_manager(Display* dpy, Window root) {
  auto check = list_property(dpy, root, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW, 1);
  if (check.empty() || check.front() == None) return false;
  auto supported = list_property(dpy, root, "_NET_SUPPORTED", XA_ATOM, kMaxClients);
  return std::find(supported.begin(), supported.end(), atom(dpy, "_NET_ACTIVE_WINDOW")) !=
         supported.end();
}

void send_to_root(Display* dpy, Window root, Window about, const char* message,
                  const std::array<long, 3>& data) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = about;
  event.xclient.message_type = atom(dpy, message);
  event.xclient.format = 32;
  for (std::size_t i = 0; i < data.size(); ++i) event.xclient.data.l[i] = data[i];
  XSendEvent(dpy, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
}

}  // namespace

Result<std::optional<FoundWindow>> X11TerminalActivator::first_window(
    const std::vector<Candidate>& chain, Deadline /*deadline*/) {
  GdkDisplay* display = x11_display();
  if (display == nullptr) return std::optional<FoundWindow>();
  Display* dpy = gdk_x11_display_get_xdisplay(display);
  const Window root = DefaultRootWindow(dpy);
  const std::string host = host_name();
  // The clients and their owners, read once for the whole chain, topmost first. A client that
  // went away meanwhile only loses its owner.
  std::vector<unsigned long> list;
  std::vector<std::pair<Window, std::optional<unsigned long>>> owners;
  {
    ErrorTrap trap(display);
    list = clients(dpy, root);
    if (trap.failed()) return std::optional<FoundWindow>();
  }
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    ErrorTrap trap(display);
    const bool local = !host.empty() && client_machine(dpy, *it) == host;
    auto owner = local ? cardinal(dpy, *it, "_NET_WM_PID") : std::nullopt;
    if (!trap.failed()) owners.emplace_back(*it, owner);
  }
  for (const Candidate& c : chain) {
    std::optional<Window> window;
    if (c.hint) {
      // A hint that names no window any more is passed over for the process's own.
      ErrorTrap trap(display);
      window = client_holding(dpy, static_cast<Window>(*c.hint), list);
      if (trap.failed()) window.reset();
    }
    for (auto it = owners.begin(); !window && it != owners.end(); ++it)
      if (it->second == c.pid) window = it->first;
    if (window) return std::optional<FoundWindow>(FoundWindow{c.pid, *window});
  }
  return std::optional<FoundWindow>();
}

bool X11TerminalActivator::activate(WindowId window, Deadline /*deadline*/) {
  GdkDisplay* display = x11_display();
  if (display == nullptr) return false;
  Display* dpy = gdk_x11_display_get_xdisplay(display);
  const Window root = DefaultRootWindow(dpy);
  const auto w = static_cast<Window>(window);
  ErrorTrap trap(display);
  if (!ewmh_manager(dpy, root)) return false;
  const long when = static_cast<long>(gdk_x11_display_get_user_time(display));
  auto desktop = cardinal(dpy, w, "_NET_WM_DESKTOP");
  auto current = cardinal(dpy, root, "_NET_CURRENT_DESKTOP");
  if (desktop && *desktop != kAllDesktops && desktop != current)
    send_to_root(dpy, root, root, "_NET_CURRENT_DESKTOP", {static_cast<long>(*desktop), when, 0});
  send_to_root(dpy, root, w, "_NET_ACTIVE_WINDOW", {kSourcePager, when, 0});
  XFlush(dpy);
  return !trap.failed();
}

bool X11TerminalActivator::is_active(WindowId window, Deadline /*deadline*/) {
  GdkDisplay* display = x11_display();
  if (display == nullptr) return false;
  Display* dpy = gdk_x11_display_get_xdisplay(display);
  ErrorTrap trap(display);
  auto active = list_property(dpy, DefaultRootWindow(dpy), "_NET_ACTIVE_WINDOW", XA_WINDOW, 1);
  if (trap.failed()) return false;
  return !active.empty() && active.front() == window;
}

}  // namespace zoplin::platform::gtk
