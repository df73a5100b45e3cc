// Adding the program's icon folder to the default GtkIconTheme.
#include "platform/gtk/icon_folder.hpp"

#include <system_error>

#include <gtk/gtk.h>

namespace zoplin::platform::gtk {

Result<std::filesystem::path> add_icon_folder(const Paths& paths) {
  TRY_ASSIGN(auto resources, paths.resource_dir());
  auto folder = resources / "icons";
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec))
    return Err{"no icon folder at " + folder.string()};
  // Appended, so an icon theme the user installed still draws the pictures its own way. The
  // folder holds no index.theme: GTK reads hicolor's from the system and looks for its
  // directories (symbolic/apps among them) under every folder of the path.
  gtk_icon_theme_append_search_path(gtk_icon_theme_get_default(), folder.c_str());
  return folder;
}

}  // namespace zoplin::platform::gtk
