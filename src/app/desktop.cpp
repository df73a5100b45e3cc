// Wiring the GTK platform to the core for the run of the executable.
#include "app/desktop.hpp"

#include <signal.h>

#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <thread>

#include "app/broken_store.hpp"
#include "app/exit_signals.hpp"
#include "app/shutdown_on_exit.hpp"
#include "app/single_instance.hpp"
#include "app/startup.hpp"
#include "commands/dispatcher.hpp"
#include "commands/table.hpp"
#include "context/build_config.hpp"
#include "focus/session_activator.hpp"
#include "platform/gtk/gtk_platform.hpp"
#include "platform/gtk/icon_folder.hpp"
#include "platform/gtk/start_failure_dialog.hpp"
#include "platform/gtk/x11_terminal_activator.hpp"
#include "platform/linux/secret_service.hpp"
#include "platform/linux/xdg_autostart.hpp"
#include "platform/linux/xdg_paths.hpp"
#include "util/clock.hpp"
#include "util/log.hpp"
#include "util/system.hpp"

namespace zoplin::app {
namespace {

constexpr int kBuildFailed = 101;

int build_failed(const std::string& why) {
  std::fprintf(stderr, "error while building Zoplin: %s\n", why.c_str());
  return kBuildFailed;
}

// What a run on the open display ended with.
struct Ended {
  int status = 0;
  // Start-up failed with this error: the status is 1 unless the user chooses to start again.
  std::optional<std::string> start_error;
};

// One run of the program on the open display, from the platform's making to its shutdown.
Ended run_on_display(platform::linux::XdgPaths& paths, const DesktopPages& pages);

// Takes the exit signals and the open-panel request on its own thread and hands them to the main
// loop; ends after an exit signal (the main thread sends one when the loop ended otherwise).
std::thread start_signal_thread(platform::MainThread& main, platform::Windows& windows) {
  return std::thread([&main, &windows] {
    for (;;) {
      if (exit_signals::wait_or_open_request() != SIGUSR2) {
        main.quit();
        return;
      }
      main.post_main([&windows] { windows.present("panel", 0); });
    }
  });
}

// Go raises the agent's terminal the way the session's compositor offers.
std::unique_ptr<platform::TerminalActivator> session_terminal_activator() {
  const focus::Environment env = [](const char* name) { return util::env_var(name); };
  auto activator = focus::session_activator(
      focus::compositor_of(env), env, [](std::optional<std::string> unreachable) {
        return std::make_unique<platform::gtk::X11TerminalActivator>(std::move(unreachable));
      });
  util::log::infof("focus", "windows are raised through {}", activator->method());
  return activator;
}

}  // namespace

int run_desktop(int argc, char** argv, const DesktopPages& pages) {
  platform::linux::XdgPaths paths;
  auto data_dir = paths.data_dir(build::kAppId);
  if (!data_dir) return build_failed(data_dir.error());
  auto claim = single_instance::claim(*data_dir);
  if (!claim) return build_failed(claim.error());
  if (!claim->lock) {
    if (auto asked = single_instance::ask_to_open_panel(claim->running); !asked) {
      util::log::errorf("", "already running, not reachable: {}", asked.error());
      return 1;
    }
    util::log::info("", "already running: asked it to open the panel");
    return 0;
  }
  if (auto opened = platform::gtk::open_display(&argc, &argv, build::kAppId); !opened)
    return build_failed(
        opened.error() +
        ": Zoplin needs a graphical session (zoplin --headless runs it without one)");
  for (;;) {
    Ended ended = run_on_display(paths, pages);
    if (!ended.start_error) return ended.status;
    // Started from a launcher, the line on standard error reaches no one: the failure is shown.
    const bool broken = store_is_not_a_database(*ended.start_error);
    auto choice = platform::gtk::show_start_failure(*ended.start_error, data_dir->string(), broken);
    if (choice != platform::gtk::StartFailureChoice::move_store_aside) return 1;
    auto moved = move_store_aside(*data_dir / "zoplin.db", util::SystemClock().now());
    if (!moved) {
      util::log::errorf("", "{}", moved.error());
      return 1;
    }
    util::log::infof("", "unreadable store kept as {}; starting again", moved->string());
  }
}

namespace {

Ended run_on_display(platform::linux::XdgPaths& paths, const DesktopPages& pages) {
  try {
    commands::Dispatcher dispatcher;  // outlives the App, whose bridge calls it
    commands::register_all(dispatcher);
    platform::gtk::DesktopOptions options;
    options.assets = pages.assets;
    options.pages = pages.specs;
#ifndef NDEBUG
    options.developer_tools = true;
#endif
    // Before the tray is made: its first picture is looked up then.
    if (auto icons = platform::gtk::add_icon_folder(paths))
      options.icon_folder = std::move(*icons);
    else
      util::log::errorf("tray", "own icons not on the theme path: {}", icons.error());
    auto platform = platform::gtk::make_platform(std::move(options));
    platform.terminal_activator = session_terminal_activator();
    platform.paths = std::make_unique<platform::linux::XdgPaths>();
    platform.login_launch = std::make_unique<platform::linux::XdgAutostart>(build::kAppId);
    platform.secrets = platform::linux::run_secret_store();
    App app(std::move(platform), build::kAppId);
    app.platform().page_bridge->set_command_handler(
        commands::page_command_handler(app, dispatcher));
    ShutdownOnExit shutdown_on_exit(app);
    if (auto r = run(app); !r) {
      util::log::errorf("", "start-up failed: {}", r.error());
      return {1, r.error()};
    }
    auto signals = start_signal_thread(*app.platform().main_thread, *app.platform().windows);
    platform::gtk::run_loop(app.platform());
    // The loop may have ended without a signal: wake the signal thread as one would.
    exit_signals::interrupt();
    signals.join();
    return {};
  } catch (const std::exception& e) {
    return {build_failed(e.what()), std::nullopt};
  }
}

}  // namespace

}  // namespace zoplin::app
