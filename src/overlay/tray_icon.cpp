// The tray picture, changed on the main thread.
#include "overlay/tray_icon.hpp"

namespace zoplin::overlay {

void set_tray_icon(App& app, TrayIcon icon) {
  (void)app.platform().main_thread->post_main(
      [&app, icon] { app.platform().tray->set_icon(icon); });
}

}  // namespace zoplin::overlay
