// Opening a link with the user's default application for its scheme (the browser, the mail
// program), without a shell and without waiting for the application.
#pragma once

#include <string_view>

#include "util/result.hpp"

namespace zoplin::platform {

class LinkOpener {
 public:
  virtual ~LinkOpener() = default;
  // Hands the URI to the desktop's launcher; fails with the launcher's error text when nothing
  // could be started. Any thread; may block briefly (it asks the desktop which program to use).
  virtual Result<void> open_uri(std::string_view uri) = 0;
};

}  // namespace zoplin::platform
