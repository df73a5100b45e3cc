// Starting the program when the user logs in.
#pragma once

#include "util/result.hpp"

namespace zoplin::platform {

class LoginLaunch {
 public:
  virtual ~LoginLaunch() = default;
  // Registers the running executable, with no arguments, to start at login.
  virtual Result<void> enable() = 0;
  // Removes the registration; none to remove is a success.
  virtual Result<void> disable() = 0;
  virtual bool is_enabled() const = 0;
};

}  // namespace zoplin::platform
