// The panel window brought up from the tray.
#include "tray/panel.hpp"

#include <exception>
#include <string>

#include "util/log.hpp"

namespace zoplin::tray {

// The emission stands outside the existence test, so pages are told the view even when there is no
// panel to raise; a std::exception from it ends in the log.
void open_panel(App& app, std::string_view view) {
  auto& windows = *app.platform().windows;
  if (windows.exists("panel")) {
    windows.present("panel", 0);
    windows.focus("panel");
  }
  try {
    app.platform().events->emit("panel:view", json{{"view", std::string(view)}});
  } catch (const std::exception& e) {
    util::log::infof("tray", "emit panel:view failed: {}", e.what());
  }
}

}  // namespace zoplin::tray
