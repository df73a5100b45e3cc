// Runs start-up's shutdown before the App's managed state goes, however the run leaves its scope.
#pragma once

#include "app/startup.hpp"

namespace zoplin::app {

class ShutdownOnExit {
 public:
  explicit ShutdownOnExit(App& app) : app_(app) {}
  ~ShutdownOnExit() { shutdown(app_); }
  ShutdownOnExit(const ShutdownOnExit&) = delete;
  ShutdownOnExit& operator=(const ShutdownOnExit&) = delete;

 private:
  App& app_;
};

}  // namespace zoplin::app
