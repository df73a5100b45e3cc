// The program's own icon folder on the icon theme's path, so the tray's pictures resolve wherever
// the program runs from (the build tree, a per-user or system install) and not only where the
// desktop's theme happens to look.
#pragma once

#include <filesystem>

#include "platform/paths.hpp"
#include "util/result.hpp"

namespace zoplin::platform::gtk {

// Appends <resource directory>/icons (a theme folder: hicolor/symbolic/apps/…) to the default
// icon theme's search path and answers that folder. Fails, changing nothing, when the resource
// directory is unknown or holds no icon folder. Main thread, once the display is open; call it
// before the tray exists, whose first picture is looked up when it is made.
Result<std::filesystem::path> add_icon_folder(const Paths& paths);

}  // namespace zoplin::platform::gtk
