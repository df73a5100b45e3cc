// The daemon against other users' processes on the same machine: a flood of their connections
// takes no slot from the user's hooks, and a program of theirs squatting on the port after a crash
// is handed neither the token nor a prompt.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "context/build_config.hpp"
#include "context/instance.hpp"
#include "daemon/recording_sessions.hpp"
#include "daemon/server.hpp"
#include "daemon/token.hpp"
#include "platform/fake/fake_paths.hpp"
#include "runtime/runtime.hpp"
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
// request sent) as soon as the daemon closes it; every answer that arrives is reported as "r".
std::function<void(int)> holding_flood(sockaddr_in addr, int held) {
  return [addr, held](int report) {
    int fds[512];
    for (int& fd : fds) fd = -1;
    for (;;) {
      for (int i = 0; i < held && i < 512; ++i) {
        int& fd = fds[i];
        if (fd >= 0) {
          pollfd p{fd, POLLIN, 0};
          if (::poll(&p, 1, 0) == 0) continue;  // still held open
          char c;
          if (::recv(fd, &c, 1, MSG_DONTWAIT) > 0) (void)!::write(report, "r", 1);
          ::close(fd);
        }
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
          ::close(fd);
          fd = -1;
          continue;
        }
        static const char kRequest[] = "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        (void)!::send(fd, kRequest, sizeof kRequest - 1, MSG_NOSIGNAL);
      }
    }
  };
}

// Runs the hook script as Claude Code does, for `endpoint` with a document of `session`.
bool run_hook(const fs::path& script, std::uint16_t port, const std::string& session) {
  ScopedEnv port_env("ZOPLIN_PORT", std::to_string(port).c_str());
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
  std::this_thread::sleep_for(300ms);  // the flood is under way
  for (int i = 0; i < 40; ++i) EXPECT_TRUE(run_hook(script, port, fmt::format("s{}", i))) << i;
  auto calls = sessions->calls();
  EXPECT_EQ(calls.size(), 40u);
  if (!calls.empty()) {
    EXPECT_EQ(calls.back(), "wait_end s39");
  }
  // Closed at accept, before reading: not even the health probe was answered.
  EXPECT_EQ(flood.read_report(0, 0).size(), 0u) << "answers that reached the other user";
  state.shutdown().notify_waiters();
  EXPECT_TRUE(state.wait_stopped(5s));
}

// After a crash the token file of the dead run stays; a program of another user then takes the
// port. The instance, which knows no copy of ours is running, removes the file and says who holds
// the port, and the hook script then posts nothing. In a child process: the instance flag and the
// daemon's error are process-wide.
int squatter_scenario() {
  FakeHome home;
  const fs::path script = home.install_hook();
  const fs::path token_file = home.dir() / "daemon_token";
  // Reports the port (two bytes), then one "c" for every connection it is offered.
  ForkedChild squatter([](int report) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr = loopback(0);
    socklen_t len = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd, 16) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      ::_exit(91);
    (void)!::write(report, &addr.sin_port, 2);
    for (;;) {
      int c = ::accept(fd, nullptr, nullptr);
      if (c >= 0) (void)!::write(report, "c", 1);
    }
  });
  const std::string port_bytes = squatter.read_report(2, 5000);
  if (port_bytes.size() != 2) {
    std::fprintf(stderr, "the squatter did not start\n");
    return 2;
  }
  std::uint16_t port = 0;
  std::memcpy(&port, port_bytes.data(), 2);
  port = ntohs(port);
  // The control: with a token file, the script does post to the squatter.
  write_file(token_file, std::string(48, 'a'));
  run_hook(script, port, "control");
  const bool control = squatter.read_report(1, 3000) == "c";

  context::instance::set_holds_instance_lock(true);
  runtime::Runtime rt;
  daemon::DaemonState state(port);
  LogCapture log;
  daemon::serve(rt, home.paths, state, std::make_shared<RecordingSessions>());
  const std::string want =
      fmt::format("Address already in use (port {} is held by another program)", port);
  const bool logged = log.errors() == std::vector<std::string>{"[zoplin] daemon failed: " + want};
  const bool shown = daemon::daemon_error() == want;
  const bool no_token = !fs::exists(token_file);
  run_hook(script, port, "after the crash");
  const bool nothing_posted = squatter.read_report(1, 1500).empty();
  std::fprintf(stderr, "control=%d logged=%d shown=%d no_token=%d nothing_posted=%d\n", control,
               logged, shown, no_token, nothing_posted);
  return control && logged && shown && no_token && nothing_posted ? 0 : 1;
}

TEST(ForeignPeers, ASquatterOnThePortAfterACrashGetsNoTokenAndNoPrompt) {
  ZOPLIN_REQUIRE_OTHER_USER();
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(squatter_scenario()), ::testing::ExitedWithCode(0), "");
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
  // The user's own tool holding far more connections than the cap, in another process as
  // it would be.
  ForkedChild holder(holding_flood(addr, 300), ForkedChild::As::this_user);
  std::this_thread::sleep_for(300ms);
  int answered = 0;
  for (int probe = 0; probe < 6; ++probe) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    static const char kRequest[] = "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    ::send(fd, kRequest, sizeof kRequest - 1, MSG_NOSIGNAL);
    pollfd p{fd, POLLIN, 0};
    char buf[16] = {};
    if (::poll(&p, 1, 1000) == 1 && ::recv(fd, buf, sizeof buf - 1, 0) > 0 &&
        std::string(buf).starts_with("HTTP/1.1 "))
      ++answered;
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
