// Links opened through GIO's default handler for the URI's scheme: no shell, no xdg-open.
#pragma once

#include <gio/gio.h>

#include "platform/gtk/gobject_ptr.hpp"
#include "platform/link_opener.hpp"

namespace zoplin::platform::gtk {

// The launch context of the handler: the display's (its startup notification) when there is one,
// with the environment the user's own programs get, without what was set for the pages' web
// process (page_process_variables).
GObjectPtr<GAppLaunchContext> link_launch_context();

class GioLinkOpener final : public LinkOpener {
 public:
  Result<void> open_uri(std::string_view uri) override;
};

}  // namespace zoplin::platform::gtk
