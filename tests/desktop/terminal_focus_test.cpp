// Raising an agent's terminal on a real EWMH window manager: a terminal-like client whose child
// process stands for the agent's shell, found through the parent walk (or the WINDOWID it was
// started with), switched to and activated; the same through a tmux client on a private socket;
// and a whole Go click: an agent runs the installed hook through `sh -c` as Claude Code does, the
// daemon records the reported process, and focus_session raises the agent's terminal.
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>

#include <gmock/gmock.h>

#include "daemon/server.hpp"
#include "daemon/token.hpp"
#include "db/db.hpp"
#include "desktop/desktop_env.hpp"
#include "desktop/main_loop.hpp"
#include "focus/raise.hpp"
#include "focus/tmux.hpp"
#include "hooks/claude.hpp"
#include "platform/gtk/x11_terminal_activator.hpp"
#include "runtime/runtime.hpp"
#include "sessions/daemon_bridge.hpp"
#include "sessions/manager.hpp"
#include "support/fake_app.hpp"
#include "support/x_session.hpp"
#include "util/process.hpp"

namespace zoplin::focus {
namespace {

using namespace std::chrono_literals;
using ::testing::Contains;

// The number in xprop's "…: window id # 0x…" or "… = 3" output.
std::optional<unsigned long> xprop_number(const std::string& window, const std::string& property) {
  const std::string out = test::xprop(window, property);
  auto hex = out.find("0x");
  if (hex != std::string::npos) return std::stoul(out.substr(hex), nullptr, 16);
  auto eq = out.find("= ");
  if (eq != std::string::npos) return std::stoul(out.substr(eq + 2));
  return std::nullopt;
}

// Runs a tool of the test and answers whether it succeeded.
bool run(const std::vector<std::string>& argv) {
  auto out = util::run_process(argv);
  return out && out->success();
}

std::optional<unsigned long> active_window() { return xprop_number("root", "_NET_ACTIVE_WINDOW"); }

// A Go's budget a loaded machine's window manager meets: the tests here are about what the X
// server shows, the budget itself is the raise tests'.
const RaiseOptions kLoadedMachine{"/proc", std::chrono::seconds(20)};

// A running terminal stub: its window and its child's pid.
struct Terminal {
  test::Background process;
  unsigned long window = 0;
  std::uint32_t child = 0;
};

class TerminalFocus : public test::DesktopTest {
 protected:
  void SetUp() override {
    test::DesktopTest::SetUp();
    if (IsSkipped()) return;
    app_.app().platform().terminal_activator =
        std::make_unique<platform::gtk::X11TerminalActivator>();
  }

  // The stub started, not yet waited for; `out` receives its window and child.
  test::Background spawn_terminal(bool with_windowid, const std::vector<std::string>& child,
                                  const std::filesystem::path& out) {
    std::vector<std::string> argv{ZOPLIN_TERMINAL_STUB, out.string(),
                                  with_windowid ? "with-windowid" : "no-windowid"};
    argv.insert(argv.end(), child.begin(), child.end());
    return test::Background(argv);
  }

  Terminal start_terminal(bool with_windowid, const std::vector<std::string>& child) {
    const auto out = dir_.path() / ("stub" + std::to_string(++started_));
    return await_terminal(spawn_terminal(with_windowid, child, out), out);
  }

  // Waits for the stub's window and gives it the focus.
  Terminal await_terminal(test::Background process, const std::filesystem::path& out) {
    Terminal t{std::move(process)};
    EXPECT_TRUE(test::run_until([&] { return std::filesystem::exists(out); }, 10s));
    std::ifstream(out) >> t.window >> t.child;
    // Managed and focused, as a newly mapped window is under openbox; on a loaded machine the
    // window manager may map it without the focus, which the setup then gives it by hand.
    if (!test::run_until([&] { return active_window() == t.window; }, 5s))
      run({"xdotool", "windowactivate", std::to_string(t.window)});
    EXPECT_TRUE(test::run_until([&] { return active_window() == t.window; }, 20s));
    return t;
  }

  bool raised(unsigned long window) {
    return test::run_until([&] { return active_window() == window; }, 60s);
  }

  test::TempDir dir_;
  test::FakeApp app_;
  int started_ = 0;
};

TEST_F(TerminalFocus, RaisesTheTerminalOfAChildProcessByItsWindowPid) {
  Terminal first = start_terminal(false, {"sleep", "600"});
  Terminal second = start_terminal(false, {"sleep", "600"});
  ASSERT_NE(first.window, second.window);
  test::LogCapture log;
  EXPECT_TRUE(focus_gui_ancestor(app_.app(), first.child, kLoadedMachine));
  EXPECT_TRUE(raised(first.window));
  EXPECT_THAT(
      log.lines(),
      Contains("[zoplin][focus] activate pid=" + std::to_string(first.process.pid()) + " ok=true"));
}

TEST_F(TerminalFocus, TakesTheWindowIdTheChildWasStartedWithAndSwitchesDesktop) {
  // openbox keeps four desktops; on a loaded machine it may say so late, never not at all.
  ASSERT_TRUE(test::run_until(
      [] { return xprop_number("root", "_NET_NUMBER_OF_DESKTOPS").value_or(0) > 1; }, 60s));
  Terminal first = start_terminal(true, {"sleep", "600"});
  Terminal second = start_terminal(false, {"sleep", "600"});
  ASSERT_TRUE(run({"xdotool", "set_desktop_for_window", std::to_string(first.window), "1"}));
  ASSERT_TRUE(test::run_until(
      [&] { return xprop_number(std::to_string(first.window), "_NET_WM_DESKTOP") == 1UL; }, 60s));
  test::LogCapture log;
  EXPECT_TRUE(focus_gui_ancestor(app_.app(), first.child, kLoadedMachine));
  EXPECT_TRUE(raised(first.window));
  // The child itself names the window: the walk ends at its first step.
  EXPECT_THAT(log.lines(),
              Contains("[zoplin][focus] activate pid=" + std::to_string(first.child) + " ok=true"));
  EXPECT_TRUE(
      test::run_until([] { return xprop_number("root", "_NET_CURRENT_DESKTOP") == 1UL; }, 60s));
  (void)run({"xdotool", "set_desktop", "0"});
}

TEST_F(TerminalFocus, AProcessWithoutAWindowIsNotRaised) {
  test::LogCapture log;
  EXPECT_FALSE(focus_gui_ancestor(app_.app(), static_cast<std::uint32_t>(::getpid())));
  EXPECT_THAT(log.lines(), Contains("[zoplin][focus] no GUI ancestor found from pid=" +
                                    std::to_string(::getpid())));
  // A window id that is no window at all: the X error is trapped, the process lives on.
  auto& activator = *app_.app().platform().terminal_activator;
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  EXPECT_FALSE(activator.activate(0x7ffffff0, deadline));
  EXPECT_EQ(activator.first_window({{1, platform::WindowId{0x7ffffff0}}}, deadline).value(),
            std::nullopt);
}

TEST_F(TerminalFocus, RaisesTheTerminalWhereTheTmuxClientRuns) {
  if (!test::on_path("tmux") || !test::on_path("script"))
    GTEST_SKIP() << "tmux or script is not installed";
  const std::string socket = (dir_.path() / "tmux.sock").string();
  ASSERT_TRUE(run({"tmux", "-S", socket, "-f", "/dev/null", "new-session", "-d", "-s", "agents",
                   "-x", "80", "-y", "24", "sleep 600"}));
  auto pane = focus::tmux::tmux_out(socket, {"display", "-p", "-t", "agents", "#{pane_id}"});
  ASSERT_TRUE(pane && !pane->empty());
  Terminal with_client = start_terminal(
      false, {"script", "-qfc", "tmux -S " + socket + " attach -t agents", "/dev/null"});
  Terminal other = start_terminal(false, {"sleep", "600"});
  ASSERT_TRUE(test::run_until(
      [&] {
        auto clients = focus::tmux::tmux_out(socket, {"list-clients", "-F", "#{client_pid}"});
        return clients && !clients->empty();
      },
      10s));

  auto ref = focus::tmux::parse(socket, *pane);
  ASSERT_TRUE(ref);
  auto client = focus::tmux::reveal(*ref);
  ASSERT_TRUE(client);
  EXPECT_TRUE(focus_gui_ancestor(app_.app(), *client, kLoadedMachine));
  EXPECT_TRUE(raised(with_client.window));
  (void)run({"tmux", "-S", socket, "kill-server"});
}

bool running(std::uint32_t pid) { return std::filesystem::exists("/proc/" + std::to_string(pid)); }

// The App behind a Go click: the store, the runtime, the session manager and the daemon on a free
// port, the Claude Code hooks installed in the test's home as the panel installs them.
class AgentTerminalFocus : public TerminalFocus {
 protected:
  void SetUp() override {
    TerminalFocus::SetUp();
    if (IsSkipped()) return;
    App& app = app_.app();
    {
      // No card is due while the test runs: the trigger stays asleep.
      auto conn = app_.db().conn();
      ASSERT_TRUE(
          conn->execute("UPDATE settings SET value = '600' WHERE key = 'trigger_delay_sec'"));
    }
    app.set_runtime(std::make_shared<runtime::Runtime>());
    app.set_session_manager(
        std::make_shared<sessions::SessionManager>(app.runtime().store_timers(), app.clock()));
    app.state<FocusQueue>(kLoadedMachine);
    daemon::auth::reset_token();  // process-wide: an earlier test's daemon may have set it
    daemon::serve(app.runtime(), *app.platform().paths, *daemon_,
                  std::make_shared<sessions::AppSessionEvents>(app));
    ASSERT_NE(daemon_->port(), 0);
    port_.emplace("ZOPLIN_PORT", std::to_string(daemon_->port()).c_str());
    ASSERT_TRUE(hooks::install_claude(app));
    const json settings = json::parse(test::read_file(app_.home() / ".claude" / "settings.json"));
    prompt_hook_ = settings["hooks"]["UserPromptSubmit"][0]["hooks"][0]["command"];
  }
  void TearDown() override {
    if (auto runtime = app_.app().try_runtime()) {
      daemon_->shutdown().notify_waiters();
      EXPECT_TRUE(daemon_->wait_stopped(5s));
      runtime->shutdown();
    }
    TerminalFocus::TearDown();
  }

  // A terminal whose child is the agent: it runs the prompt hook as Claude Code does, through
  // `shell -c`, with the hook document on standard input, and lives on afterwards (the same
  // process, which execs the sleep).
  Terminal start_agent(const std::string& shell, const std::string& session) {
    const auto doc = dir_.path() / (session + ".json");
    test::write_file(doc, R"({"session_id":")" + session + R"(","cwd":"/home/me/code/app",)" +
                              R"("hook_event_name":"UserPromptSubmit","prompt":"go"})");
    return start_terminal(false, {"/bin/sh", "-c", R"("$0" -c "$1" < "$2"; exec sleep 600)", shell,
                                  prompt_hook_, doc.string()});
  }

  std::optional<sessions::SessionMeta> meta_when_recorded(const std::string& session) {
    std::optional<sessions::SessionMeta> meta;
    test::run_until(
        [&] { return (meta = app_.app().session_manager().session_meta(session)).has_value(); },
        10s);
    return meta;
  }

  // Clicks Go for the session and runs the main thread's posts (the window calls) until `line`
  // is logged.
  bool go(const std::string& session, const test::LogCapture& log, const std::string& line) {
    focus_session(app_.app(), session);
    return test::run_until(
        [&] {
          app_.main_thread().drain();
          auto lines = log.lines();
          return std::find(lines.begin(), lines.end(), line) != lines.end();
        },
        10s);
  }

  // Starts a terminal stub whose own process takes `pid` (the kernel's next id set just before the
  // spawn; another process of the machine may take it first, then the spawn is tried again).
  std::optional<Terminal> terminal_with_pid(std::uint32_t pid) {
    for (int attempt = 0; attempt < 50; ++attempt) {
      {
        std::ofstream next("/proc/sys/kernel/ns_last_pid");
        next << pid - 1;
        if (!next.flush()) return std::nullopt;
      }
      const auto out = dir_.path() / ("reused" + std::to_string(attempt));
      test::Background process = spawn_terminal(false, {"sleep", "600"}, out);
      if (process.pid() == static_cast<pid_t>(pid)) return await_terminal(std::move(process), out);
    }
    return std::nullopt;
  }

  std::shared_ptr<daemon::DaemonState> daemon_ =
      std::make_shared<daemon::DaemonState>(std::uint16_t{0});
  std::optional<test::ScopedEnv> port_;
  // The hook reports no pane and a local process, whatever the shell running the tests has set.
  test::ScopedEnv tmux_{"TMUX", nullptr};
  test::ScopedEnv remote_{"ZOPLIN_REMOTE", nullptr};
  std::string prompt_hook_;
};

TEST_F(AgentTerminalFocus, GoRaisesTheAgentsTerminalWhateverShellRanTheHook) {
  struct Case {
    std::string shell;
    bool shell_stays_between;  // dash runs the script as a child of its own; bash execs it
  };
  const Case cases[] = {{"/bin/dash", true}, {"/bin/bash", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shell);
    const std::string session = "s-" + std::filesystem::path(c.shell).filename().string();
    Terminal agent = start_agent(c.shell, session);
    auto meta = meta_when_recorded(session);
    ASSERT_TRUE(meta && meta->ppid);
    const focus::ancestry::Lineage reported = *meta->ppid;
    if (c.shell_stays_between) {
      ASSERT_GE(reported.links.size(), 2U);
      EXPECT_NE(reported.pid, agent.child);
      EXPECT_EQ(reported.links[1].pid, agent.child);
      // The hook's `sh -c` ended with the hook.
      EXPECT_TRUE(test::run_until([&] { return !running(reported.pid); }, 10s));
    } else {
      EXPECT_EQ(reported.pid, agent.child);
    }

    Terminal other = start_terminal(false, {"sleep", "600"});
    ASSERT_EQ(active_window(), other.window);
    test::LogCapture log;
    const std::string line =
        "[zoplin][focus] activate pid=" + std::to_string(agent.process.pid()) + " ok=true";
    ASSERT_TRUE(go(session, log, line));
    EXPECT_TRUE(raised(agent.window));
    std::cout << "Go for " << c.shell << " session: " << line << "\n";
  }
}

TEST_F(AgentTerminalFocus, AReportedPidTakenOverByAnotherProgramIsNotRaised) {
  Terminal agent = start_agent("/bin/bash", "s-reused");
  auto meta = meta_when_recorded("s-reused");
  ASSERT_TRUE(meta && meta->ppid);
  const std::uint32_t reported = meta->ppid->pid;
  ASSERT_EQ(reported, agent.child);

  // The agent and its terminal end; another program gets the agent's id and owns a window.
  agent.process.stop();
  ASSERT_TRUE(test::run_until([&] { return !running(reported); }, 10s));
  std::optional<Terminal> impostor = terminal_with_pid(reported);
  if (!impostor) GTEST_SKIP() << "the process id " << reported << " could not be taken again";
  Terminal other = start_terminal(false, {"sleep", "600"});
  ASSERT_EQ(active_window(), other.window);

  test::LogCapture log;
  focus_session(app_.app(), "s-reused");
  ASSERT_TRUE(test::run_until(
      [&] {
        app_.main_thread().drain();
        for (const auto& l : log.lines())
          if (l.starts_with("[zoplin][focus] no GUI ancestor found from pid=")) return true;
        return false;
      },
      10s));
  for (const auto& l : log.lines()) EXPECT_FALSE(l.starts_with("[zoplin][focus] activate")) << l;
  EXPECT_FALSE(test::run_until([&] { return active_window() == impostor->window; }, 1s));
  EXPECT_EQ(active_window(), other.window);
}

}  // namespace
}  // namespace zoplin::focus
