// Tray state texts to tray pictures, on the main thread.
#include "overlay/tray_icon.hpp"

namespace zoplin::overlay {
namespace {

platform::TrayIcon icon_for(std::string_view state) {
  if (state == "ready") return platform::TrayIcon::ready;
  if (state == "waiting") return platform::TrayIcon::waiting;
  return platform::TrayIcon::idle;
}

}  // namespace

void set_tray_state(App& app, std::string_view state) {
  auto icon = icon_for(state);
  (void)app.platform().main_thread->post_main(
      [&app, icon] { app.platform().tray->set_icon(icon); });
}

}  // namespace zoplin::overlay
