// What a page window is: its label, title, page, size and flags. Free of toolkit headers, so the
// shell can name the windows it wants.
#pragma once

#include <string>
#include <vector>

namespace zoplin::platform::gtk {

struct PageSpec {
  std::string label;
  std::string title;
  std::string page;  // bundle-relative, e.g. "overlay.html"
  int width = 0;
  int height = 0;
  bool resizable = true;
  bool decorated = true;
  // Shows the desktop behind the page where a compositor runs (an RGBA visual, a clear view).
  bool transparent = false;
  // The page is loaded when its window is first shown rather than with the others: a window that
  // most starts never show holds no document (nor its memory) until then.
  bool load_when_shown = false;
};

// The windows as the application configures them: panel, overlay, onboarding.
std::vector<PageSpec> application_pages();

}  // namespace zoplin::platform::gtk
