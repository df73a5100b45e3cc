// Assembling the GTK platform and running its loop.
#include "platform/gtk/gtk_platform.hpp"

#include <unistd.h>

#include <X11/Xlib.h>
#include <gtk/gtk.h>

#include "platform/gtk/gio_link_opener.hpp"
#include "platform/gtk/gtk_floating_panel.hpp"
#include "platform/gtk/gtk_main_thread.hpp"
#include "platform/gtk/gtk_monitors.hpp"
#include "platform/gtk/gtk_tray.hpp"
#include "platform/gtk/page_process_environment.hpp"
#include "platform/gtk/page_windows.hpp"
#include "platform/gtk/x11_terminal_activator.hpp"
#include "util/log.hpp"

namespace zoplin::platform::gtk {
namespace {

// A tray that is not there: the program runs without one (tests of the pages).
class NoTray final : public Tray {
 public:
  void show() override {}
  void set_icon(TrayIcon) override {}
  void set_menu(const TrayMenuModel&, std::weak_ptr<TrayMenuSink>) override {}
  void set_mark(std::int64_t, bool) override {}
  void set_switch(std::size_t, bool) override {}
};

// The X server (or XWayland) went away: nothing can be drawn or asked any more. Xlib ends the
// program when this returns; GDK's own handler would end it without a line of the program's log.
int on_display_lost(Display* display) {
  util::log::errorf("", "display connection lost ({}); exiting",
                    display ? DisplayString(display) : "");
  ::_exit(1);
}

}  // namespace

Result<void> open_display(int* argc, char*** argv, const char* app_id) {
  g_set_prgname(app_id);
  // While the process has one thread: the environment is set before anything reads it.
  set_page_process_environment();
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(argc, argv)) return Err{"cannot open display"};
  // After GDK set its own when it opened the display.
  XSetIOErrorHandler(on_display_lost);
  return ok();
}

Platform make_platform(DesktopOptions options) {
  Platform p;
  auto main = std::make_unique<GtkMainThread>();
  auto pages = std::make_shared<PageWindows>(std::move(options.pages), std::move(options.assets),
                                             *main, options.developer_tools);
  // The web process is on its way: the pages load while the rest of the desktop is built.
  pages->load_all();
  p.main_thread = std::move(main);
  p.events = std::make_unique<GtkEvents>(pages);
  p.page_bridge = std::make_unique<GtkPageBridge>(pages);
  p.overlay_panel = std::make_unique<GtkFloatingPanel>(pages);
  p.windows = std::make_unique<GtkWindows>(pages);
  p.monitors = std::make_unique<GtkMonitors>();
  p.link_opener = std::make_unique<GioLinkOpener>();
  p.terminal_activator = std::make_unique<X11TerminalActivator>();
  if (options.tray)
    p.tray = std::make_unique<GtkTray>(std::move(options.icon_folder));
  else
    p.tray = std::make_unique<NoTray>();
  return p;
}

void run_loop(Platform& platform) {
  gtk_main();
  dynamic_cast<GtkMainThread&>(*platform.main_thread).end();
}

PageWindows& page_windows(Platform& platform) {
  return dynamic_cast<GtkWindows&>(*platform.windows).pages();
}

}  // namespace zoplin::platform::gtk
