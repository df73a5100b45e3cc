// The run on the real desktop: one instance per data directory, the GTK platform, start-up, the
// main loop until Quit, SIGINT or SIGTERM, then shutdown and the windows destroyed.
#pragma once

#include <vector>

#include "platform/gtk/page_spec.hpp"
#include "platform/page_assets.hpp"

namespace zoplin::app {

// What the windows show: the bundle's pages. The desktop benchmark hands in fixture pages to
// measure the program around pages of a known size.
struct DesktopPages {
  platform::pages::AssetSource assets = platform::pages::embedded_assets();
  std::vector<platform::gtk::PageSpec> specs = platform::gtk::application_pages();
};

// The process's exit status: 0 after a clean end or when another instance was asked to open its
// panel, 101 when the application cannot be built (no display), 1 when start-up fails.
int run_desktop(int argc, char** argv, const DesktopPages& pages = {});

}  // namespace zoplin::app
