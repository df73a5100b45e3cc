// The compositor's XWayland server as another client sees it, on a connection of the test's own
// (GDK's belongs to the GTK thread): which X window is active, and a process's window.
#pragma once

#include <cstdint>

// Xlib's Display, without its macros.
struct _XDisplay;

namespace zoplin::test {

class XServerView {
 public:
  // On DISPLAY; open() says whether it could connect.
  XServerView();
  ~XServerView();
  XServerView(const XServerView&) = delete;
  XServerView& operator=(const XServerView&) = delete;
  bool open() const { return dpy_ != nullptr; }

  // The root's _NET_ACTIVE_WINDOW; 0 when no X window is active (a native one may be).
  unsigned long active() const;
  // The client window of the process (the one carrying its _NET_WM_PID), down to three levels
  // below the root (a window manager's frame, and KWin's wrapper inside it, hold the client); 0
  // when there is none.
  unsigned long window_of(std::uint32_t pid) const;
  // Asks the window manager to make the client window full-screen, as its program would
  // (_NET_WM_STATE_FULLSCREEN).
  void make_full_screen(unsigned long window) const;
  // Whether the window covers the whole screen, in root coordinates.
  bool covers_screen(unsigned long window) const;
  // Whether the window is mapped (and its parents are).
  bool viewable(unsigned long window) const;

 private:
  _XDisplay* dpy_;
};

}  // namespace zoplin::test
