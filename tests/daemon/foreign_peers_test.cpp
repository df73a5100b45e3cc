// The daemon against other users' processes on the same machine: a flood of their connections
// takes no slot from the user's hooks, and a program of theirs squatting on the port after a crash
// is handed neither the token nor a prompt.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "context/build_config.hpp"
#include "context/instance.hpp"
#include "daemon/held_connections.hpp"
#include "daemon/recording_sessions.hpp"
#include "daemon/server.hpp"
#include "daemon/token.hpp"
#include "platform/fake/fake_paths.hpp"
#include "runtime/runtime.hpp"
#include "support/loopback_server.hpp"
#include "support/other_user.hpp"
#include "support/test_env.hpp"
#include "util/process.hpp"

namespace zoplin::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct FakeHome {
  TempDir root;
  platform::fake::FakePaths paths{root.path(), root.path() / "resources"};
  fs::path path() const { return *paths.home(); }
  fs::path dir() const { return path() / ".zoplin"; }
  // The installed hook script, as the scripts step copies it.
  fs::path install_hook() const {
    fs::create_directories(dir());
    fs::copy_file(fs::path(build::kSourceDir) / "resources" / "zoplin-hook.sh",
                  dir() / "zoplin-hook.sh", fs::copy_options::overwrite_existing);
    return dir() / "zoplin-hook.sh";
  }
};

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  return addr;
}

// The body of a child that holds `held` connections to `addr` open, each reopened (with a health
// request sent) as soon as the daemon closes it. It reports "c" for each of its first `held`
// connects, so the parent knows the flood is under way, and "r" for every answer that arrives.
// It sleeps in poll until the daemon answers or closes a connection.
std::function<void(int)> holding_flood(sockaddr_in addr, int held) {
  return [addr, held](int report) {
    static const char kRequest[] = "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    hold_connections(
        report, reinterpret_cast<const sockaddr*>(&addr), sizeof addr, held,
        [](int, int fd) { (void)!::send(fd, kRequest, sizeof kRequest - 1, MSG_NOSIGNAL); },
        [](pollfd*, int) {},
        [report](int, int fd) {
          char c;
          if (::recv(fd, &c, 1, MSG_DONTWAIT) > 0) (void)!::write(report, "r", 1);
        });
  };
}

// Reads the child's report until it holds `connects` "c"s (or 10 s pass); answers the report.
std::string wait_for_connects(ForkedChild& child, std::size_t connects) {
  std::string report;
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (static_cast<std::size_t>(std::count(report.begin(), report.end(), 'c')) < connects &&
         std::chrono::steady_clock::now() < deadline)
    report += child.read_report(1, 1000);
  return report;
}

// Runs the hook script as Claude Code does, for `endpoint` with a document of `session`; a
// remote agent's hook goes through the port, a local one through the socket.
bool run_hook(const fs::path& script, std::uint16_t port, const std::string& session,
              bool remote = false) {
  ScopedEnv port_env("ZOPLIN_PORT", std::to_string(port).c_str());
  ScopedEnv remote_env("ZOPLIN_REMOTE", remote ? "1" : nullptr);
  ScopedEnv tmux("TMUX", nullptr);
  util::RunOptions opts;
  opts.input = fmt::format(R"({{"session_id":"{}"}})", session);
  auto run = util::run_process({"/bin/sh", "-c", "\"$0\" wait/end", script.string()}, opts);
  return run && run->success() && run->out.empty();
}

TEST(ForeignPeers, AnotherUsersFloodTakesNoSlotFromTheUsersHooks) {
  ZOPLIN_REQUIRE_OTHER_USER();
  FakeHome home;
  const fs::path script = home.install_hook();
  runtime::Runtime rt;
  auto sessions = std::make_shared<RecordingSessions>();
  daemon::DaemonState state(0);
  daemon::serve(rt, home.paths, state, sessions);
  const std::uint16_t port = state.port();
  ASSERT_NE(port, 0);
  // Far more connections than the daemon has slots, each reopened as soon as it is closed; every
  // answer that ever arrives is reported.
  ForkedChild flood(holding_flood(loopback(port), 400));
  std::string report = wait_for_connects(flood, 400);
  ASSERT_EQ(std::count(report.begin(), report.end(), 'c'), 400) << "the flood did not start";
  for (int i = 0; i < 40; ++i)
    EXPECT_TRUE(run_hook(script, port, fmt::format("s{}", i), i % 2 == 1)) << i;
  auto calls = sessions->calls();
  EXPECT_EQ(calls.size(), 40u);
  if (!calls.empty()) {
    EXPECT_EQ(calls.back(), "wait_end s39");
  }
  // Closed at accept, before reading: not even the health probe was answered.
  report += flood.read_report(0, 0);
  EXPECT_EQ(std::count(report.begin(), report.end(), 'r'), 0)
      << "answers that reached the other user";
  state.shutdown().notify_waiters();
  EXPECT_TRUE(state.wait_stopped(5s));
}

// A program of another user listening on `port` (SO_REUSEADDR, as anyone may set it, so that the
// dead run's connections in TIME_WAIT do not stop it). It reports "L" once listening, then every
// byte it is sent.
ForkedChild stranger_on(std::uint16_t port) {
  return ForkedChild([port](int report) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr = loopback(port);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0)
      ::_exit(91);
    (void)!::write(report, "L", 1);
    for (;;) {
      int c = ::accept(fd, nullptr, nullptr);
      if (c < 0) continue;
      char buf[4096];
      pollfd p{c, POLLIN, 0};
      while (::poll(&p, 1, 500) == 1) {
        const ssize_t n = ::recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        (void)!::write(report, buf, static_cast<std::size_t>(n));
      }
      ::close(c);
    }
  });
}

constexpr const char* kPrompt = "my secret prompt";

// Runs the hook for wait/start as Claude Code does, with a prompt in the document.
bool run_prompt_hook(const fs::path& script, std::uint16_t port, const std::string& session) {
  ScopedEnv port_env("ZOPLIN_PORT", std::to_string(port).c_str());
  ScopedEnv tmux("TMUX", nullptr);
  ScopedEnv remote("ZOPLIN_REMOTE", nullptr);
  util::RunOptions opts;
  opts.input = fmt::format(R"({{"session_id":"{}","prompt":"{}"}})", session, kPrompt);
  auto run = util::run_process({"/bin/sh", "-c", "\"$0\" wait/start", script.string()}, opts);
  return run && run->success() && run->out.empty();
}

// A run of the program in a process of its own, as the instance, serving until it is told to
// exit (cleanly) or killed. Forked while this process has no thread, so the child may start its
// own.
class ProgramRun {
 public:
  explicit ProgramRun(const platform::Paths& paths) {
    int up[2];
    int down[2];
    if (::pipe(up) != 0 || ::pipe(down) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(up[0]);
      ::close(down[1]);
      context::instance::set_holds_instance_lock(true);
      runtime::Runtime rt;
      daemon::DaemonState state(0);
      daemon::serve(rt, paths, state, std::make_shared<RecordingSessions>());
      const std::uint16_t port = state.port();
      (void)!::write(up[1], &port, sizeof port);
      char command = 0;
      (void)!::read(down[0], &command, 1);
      state.shutdown().notify_waiters();
      ::_exit(state.wait_stopped(5s) ? 0 : 1);
    }
    ::close(up[1]);
    ::close(down[0]);
    (void)!::read(up[0], &port_, sizeof port_);
    ::close(up[0]);
    command_ = down[1];
  }
  ~ProgramRun() { end(false); }
  std::uint16_t port() const { return port_; }
  // A clean exit, or a SIGKILL.
  bool end(bool clean) {
    if (pid_ <= 0) return false;
    if (clean)
      (void)!::write(command_, "q", 1);
    else
      ::kill(pid_, SIGKILL);
    ::close(command_);
    int status = 0;
    const bool waited = ::waitpid(pid_, &status, 0) == pid_;
    pid_ = -1;
    return waited && (clean ? WIFEXITED(status) && WEXITSTATUS(status) == 0 : true);
  }

 private:
  pid_t pid_ = -1;
  int command_ = -1;
  std::uint16_t port_ = 0;
};

enum class Before { clean_exit, sigkill, port_held };

// Another user's program on the daemon's port, taken after a clean exit or a SIGKILL of the
// program, or held already when it starts: the local hook sends it nothing, neither while the
// program is down nor once it runs again, and reaches the program through its socket. In a child
// process: the instance flag and the daemon's error are process-wide.
int stranger_scenario(Before before) {
  FakeHome home;
  const fs::path script = home.install_hook();
  std::uint16_t port = 0;
  std::optional<ProgramRun> first;
  if (before == Before::port_held) {
    port = closed_port();
  } else {
    first.emplace(home.paths);
    port = first->port();
    if (port == 0) return 2;
    // The control: the first run serves the hook through the socket.
    if (!run_prompt_hook(script, port, "first")) return 3;
    if (!first->end(before == Before::clean_exit)) return 4;
  }
  ForkedChild stranger = stranger_on(port);
  if (stranger.read_report(1, 5000) != "L") {
    std::fprintf(stderr, "the stranger did not listen\n");
    return 5;
  }
  std::string heard;
  const bool down_quiet = run_prompt_hook(script, port, "while down");
  heard += stranger.read_report(0, 300);

  context::instance::set_holds_instance_lock(true);
  runtime::Runtime rt;
  auto sessions = std::make_shared<RecordingSessions>();
  daemon::DaemonState state(port);
  LogCapture log;
  daemon::serve(rt, home.paths, state, sessions);
  const std::string want =
      fmt::format("Address already in use (port {} is held by another program)", port);
  const bool shown = daemon::daemon_error() == want &&
                     log.errors() == std::vector<std::string>{"[zoplin] daemon failed: " + want};
  const bool reached = run_prompt_hook(script, port, "running");
  const auto calls = sessions->calls();
  const bool served = calls.size() == 1 && calls[0].starts_with("wait_start running ");
  heard += stranger.read_report(0, 300);
  const bool nothing_heard = heard.find("x-zoplin-token") == std::string::npos &&
                             heard.find(kPrompt) == std::string::npos && heard.empty();
  state.shutdown().notify_waiters();
  const bool stopped = state.wait_stopped(5s);
  std::fprintf(stderr, "down_quiet=%d shown=%d reached=%d served=%d nothing_heard=%d (%s)\n",
               down_quiet, shown, reached, served, nothing_heard, heard.c_str());
  return down_quiet && shown && reached && served && nothing_heard && stopped ? 0 : 1;
}

TEST(ForeignPeers, AStrangerOnThePortNeverHearsTheTokenOrAPromptAndTheHookStillArrives) {
  ZOPLIN_REQUIRE_OTHER_USER();
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const struct {
    const char* what;
    Before before;
  } cases[] = {
      {"after a clean exit", Before::clean_exit},
      {"after SIGKILL", Before::sigkill},
      {"port held at the next start", Before::port_held},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EXIT(std::exit(stranger_scenario(c.before)), ::testing::ExitedWithCode(0), "");
  }
}

TEST(ForeignPeers, TheConnectionCapFitsTheDescriptorLimit) {
  struct Case {
    std::size_t soft_limit;
    std::size_t open;
    std::size_t cap;
  } cases[] = {
      {1'048'576, 40, daemon::kMaxConnections},
      {1024, 40, daemon::kMaxConnections},
      {256, 20, 172},
      {200, 100, 36},
      {100, 40, daemon::kMinConnections},
      {50, 60, daemon::kMinConnections},
  };
  for (const auto& c : cases)
    EXPECT_EQ(daemon::connection_cap(c.soft_limit, c.open), c.cap) << c.soft_limit << " " << c.open;
}

// Under a low descriptor limit the cap is reached before the descriptors run out: a connection
// past it is answered at once (503) instead of waiting in the backlog until the hook gives up.
int low_limit_scenario() {
  rlimit low{200, 200};
  if (::setrlimit(RLIMIT_NOFILE, &low) != 0) return 2;
  FakeHome home;
  runtime::Runtime rt;
  daemon::DaemonState state(0);
  daemon::serve(rt, home.paths, state, std::make_shared<RecordingSessions>());
  const sockaddr_in addr = loopback(state.port());
  // The user's own tool holding more connections than the cap (128 here), in another process as
  // it would be; it shares the limit, so it holds what fits its own descriptors.
  ForkedChild holder(holding_flood(addr, 150), ForkedChild::As::this_user);
  const std::string report = wait_for_connects(holder, 150);
  if (std::count(report.begin(), report.end(), 'c') != 150) return 3;
  int answered = 0;
  for (int probe = 0; probe < 6; ++probe) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    static const char kRequest[] = "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    ::send(fd, kRequest, sizeof kRequest - 1, MSG_NOSIGNAL);
    pollfd p{fd, POLLIN, 0};
    char buf[16] = {};
    const int polled = ::poll(&p, 1, 1000);
    const long got = polled == 1 ? ::recv(fd, buf, sizeof buf - 1, 0) : -2;
    if (got > 0 && std::string(buf).starts_with("HTTP/1.1 "))
      ++answered;
    else
      std::fprintf(stderr, "probe %d: poll=%d recv=%ld\n", probe, polled, got);
    ::close(fd);
  }
  std::fprintf(stderr, "answered=%d\n", answered);
  return answered == 6 ? 0 : 1;
}

TEST(ForeignPeers, UnderALowDescriptorLimitEveryConnectionIsAnswered) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(low_limit_scenario()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace zoplin::test
