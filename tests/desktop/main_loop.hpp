// The main-loop wait of the desktop tests.
#pragma once

#include <chrono>
#include <thread>

#include <glib.h>

namespace zoplin::test {

// Runs the default GLib main context until `done` answers true or `timeout` passes; answers done().
template <class F>
bool run_until(F done, std::chrono::milliseconds timeout) {
  auto until = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    if (!g_main_context_iteration(nullptr, FALSE))
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace zoplin::test
