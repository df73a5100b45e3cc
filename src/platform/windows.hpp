// The application's windows by label ("overlay", "panel", "onboarding"): what the shell and the
// commands do to a whole window. Main thread only.
#pragma once

#include <cstdint>
#include <string_view>

namespace zoplin::platform {

class Windows {
 public:
  virtual ~Windows() = default;
  virtual bool exists(std::string_view label) const = 0;
  virtual bool is_visible(std::string_view label) const = 0;
  // Maps the window without raising it or moving the focus.
  virtual void show(std::string_view label) = 0;
  virtual void hide(std::string_view label) = 0;
  // Shows, unminimises and raises the window, giving it the focus; `event_time` is the time of
  // the user's action that asked for it (0 for none), which focus-stealing prevention checks.
  virtual void present(std::string_view label, std::uint32_t event_time) = 0;
  // Gives the keyboard focus to the window's page.
  virtual void focus(std::string_view label) = 0;
  // The window's page has loaded and said it is ready for events; a desktop whose windows carry
  // no page (the in-memory one) has nothing to wait for.
  virtual bool page_ready(std::string_view /*label*/) const { return true; }
  // The window's page loads at the window's first showing, which has not come yet: nothing of it
  // has loaded, so nothing of it can have failed.
  virtual bool page_waits_for_show(std::string_view /*label*/) const { return false; }
};

}  // namespace zoplin::platform
