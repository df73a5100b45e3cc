// The tray picture, changed on the main thread.
#include "tray/icon.hpp"

namespace zoplin::tray {

void set_tray_icon(App& app, TrayIcon icon) {
  (void)app.platform().main_thread->post_main(
      [&app, icon] { app.platform().tray->set_icon(icon); });
}

TrayIcon tray_icon_for(std::string_view state) {
  if (state == "ready") return TrayIcon::ready;
  if (state == "waiting") return TrayIcon::waiting;
  return TrayIcon::idle;
}

void set_tray_state(App& app, std::string_view state) { set_tray_icon(app, tray_icon_for(state)); }

}  // namespace zoplin::tray
