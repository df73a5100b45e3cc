// The GIO launch of a link.
#include "platform/gtk/gio_link_opener.hpp"

#include <string>

#include <gdk/gdk.h>

#include "platform/gtk/page_process_environment.hpp"

namespace zoplin::platform::gtk {

// Opens a URI with the desktop's default application, giving GIO a launch context built anew for
// each call with the page process's variables unset, and turns a GIO error into a failed Result.
GObjectPtr<GAppLaunchContext> link_launch_context() {
  GdkDisplay* display = gdk_display_get_default();
  auto context = GObjectPtr<GAppLaunchContext>::adopt(
      display ? G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(display))
              : g_app_launch_context_new());
  for (const auto& name : page_process_variables())
    g_app_launch_context_unsetenv(context.get(), name.c_str());
  return context;
}

Result<void> GioLinkOpener::open_uri(std::string_view uri) {
  // The GIO call takes a null-terminated string, which a string_view does not promise.
  const std::string text(uri);
  auto context = link_launch_context();
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(text.c_str(), context.get(), &error)) return ok();
  std::string why = error ? error->message : "cannot open the link";
  g_clear_error(&error);
  return Err{why};
}

}  // namespace zoplin::platform::gtk
