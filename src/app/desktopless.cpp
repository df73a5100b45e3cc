// The in-memory desktop wired for a terminal run.
#include "app/desktopless.hpp"

#include <thread>

#include "app/exit_signals.hpp"
#include "platform/fake/fake_platform.hpp"
#include "platform/linux/secret_service.hpp"
#include "platform/linux/xdg_paths.hpp"

namespace zoplin::app {

platform::Platform desktopless_platform() {
  auto p = platform::fake::make_platform({});
  p.paths = std::make_unique<platform::linux::XdgPaths>();
  p.secrets = platform::linux::run_secret_store();
  platform::fake::monitors(p).set_primary_frame(platform::Rect{0, 0, 1920, 1080});
  platform::fake::set_echo(p, true);
  return p;
}

int run_main_loop(platform::Platform& platform) {
  auto& main_thread = platform::fake::main_thread(platform);
  int signal = 0;
  // The exit signals' handlers write to a pipe (app/exit_signals.hpp); this thread reads it and
  // ends the loop.
  std::thread waiter([&] {
    signal = app::exit_signals::wait();
    main_thread.end_loop();
  });
  main_thread.run();
  // The loop may have ended by Quit: wake the waiter as a signal would.
  app::exit_signals::interrupt();
  waiter.join();
  return signal;
}

}  // namespace zoplin::app
