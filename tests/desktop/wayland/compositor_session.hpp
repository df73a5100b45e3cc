// A headless Wayland compositor with XWayland for the Wayland desktop tests: sway, KWin, mutter or
// weston with one 1280x800 output, in a runtime directory of its own, with a private session bus
// for those that need one. Weston's headless backend has no seat, so no window of it is ever
// active: weston runs nested in a private Xvfb, whose core devices are its seat. Compositors refuse
// to run as root (or should not), so under root it runs as the unprivileged user nobody, and lets
// root's clients (the test, its terminals) onto its XWayland display and its bus.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "support/x_session.hpp"

namespace zoplin::test {

enum class HeadlessCompositor { sway, kwin, mutter, weston };

// The compositor this test program runs under ("sway", "kwin", …), fixed at its build.
HeadlessCompositor compositor_under_test();
struct CompositorNames {
  const char* program;
  // What the session's programs are told of their desktop (XDG_CURRENT_DESKTOP); nothing where
  // the compositor names none.
  const char* desktop;
};
CompositorNames names_of(HeadlessCompositor compositor);

// The panel the compositor draws at the top of its output, over X clients, which tell it from
// nothing the X server says: weston's desktop shell's, 32 pixels high by default; 0 for none.
int top_panel_height(HeadlessCompositor compositor);

// The programs the compositor's tests need, those missing from PATH.
std::vector<std::string> missing_tools(HeadlessCompositor compositor);

class CompositorSession {
 public:
  static constexpr int kWidth = 1280;
  static constexpr int kHeight = 800;

  // Starts the compositor and waits for its Wayland socket and its XWayland display (and the
  // bus, when it has one); a session that does not come up within its time is started once more,
  // and throws with both tries' output when the second fails too.
  explicit CompositorSession(HeadlessCompositor compositor);
  ~CompositorSession();
  CompositorSession(const CompositorSession&) = delete;
  CompositorSession& operator=(const CompositorSession&) = delete;

  HeadlessCompositor compositor() const { return compositor_; }
  const std::filesystem::path& runtime_dir() const { return runtime_dir_; }
  const std::string& wayland_display() const { return wayland_display_; }
  const std::string& x_display() const { return x_display_; }
  // The X authority file the XWayland display wants; empty when it wants none.
  const std::string& x_authority() const { return x_authority_; }
  // The private session bus's address; empty for a compositor that runs without one.
  const std::string& bus_address() const { return bus_address_; }
  // The compositor's output so far.
  std::string log() const;

 private:
  // One try in a fresh directory; the error says what did not come up.
  void start();
  void stop();
  // Weston's X server to draw in, and the display numbers weston would stop at (see the source).
  void start_nested_x();

  HeadlessCompositor compositor_;
  std::filesystem::path dir_, runtime_dir_;
  std::string wayland_display_, x_display_, x_authority_, bus_address_;
  std::string nested_display_;
  std::vector<std::filesystem::path> held_locks_;
  Background bus_, nested_x_, compositor_process_;
};

}  // namespace zoplin::test
