// Links opened through GIO's default handler for the URI's scheme: no shell, no xdg-open.
#pragma once

#include "platform/link_opener.hpp"

namespace zoplin::platform::gtk {

class GioLinkOpener final : public LinkOpener {
 public:
  Result<void> open_uri(std::string_view uri) override;
};

}  // namespace zoplin::platform::gtk
