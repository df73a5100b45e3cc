// The real desktop: GTK 3 on X11 (XWayland under Wayland), WebKitGTK pages, a tray icon.
#pragma once

#include <filesystem>
#include <vector>

#include "platform/gtk/page_spec.hpp"
#include "platform/page_assets.hpp"
#include "platform/platform.hpp"

namespace zoplin::platform::gtk {

class PageWindows;

// Names the program after its application id (the window class the .desktop file matches) and
// opens the display through GDK's X11 backend, the one where the overlay can place itself; fails
// with "cannot open display" when there is none. Once, before make_platform.
Result<void> open_display(int* argc, char*** argv, const char* app_id);

struct DesktopOptions {
  pages::AssetSource assets = pages::embedded_assets();
  std::vector<PageSpec> pages = application_pages();
  bool developer_tools = false;
  bool tray = true;
  // The program's icon folder, already on the icon theme's path (add_icon_folder); empty for none.
  std::filesystem::path icon_folder;
};

// The desktop's facilities over hidden windows whose pages are loading; the paths are left to the
// caller. The calling thread becomes the main thread.
Platform make_platform(DesktopOptions options);

// Runs the GLib main loop on the main thread until its MainThread's quit; posts made afterwards
// are dropped.
void run_loop(Platform& platform);

// The windows and pages of a platform made by make_platform.
PageWindows& page_windows(Platform& platform);

}  // namespace zoplin::platform::gtk
