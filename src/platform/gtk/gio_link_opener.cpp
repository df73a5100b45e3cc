// The GIO launch of a link.
#include "platform/gtk/gio_link_opener.hpp"

#include <string>

#include <gio/gio.h>

namespace zoplin::platform::gtk {

Result<void> GioLinkOpener::open_uri(std::string_view uri) {
  const std::string text(uri);
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(text.c_str(), nullptr, &error)) return ok();
  std::string why = error ? error->message : "cannot open the link";
  g_clear_error(&error);
  return Err{why};
}

}  // namespace zoplin::platform::gtk
