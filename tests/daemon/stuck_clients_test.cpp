// The daemon at its connection limit, held by the user's own clients that never finish a request:
// the oldest of them makes room, so a hook is still answered at once on either listener.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "context/build_config.hpp"
#include "daemon/held_connections.hpp"
#include "daemon/recording_sessions.hpp"
#include "daemon/server.hpp"
#include "platform/fake/fake_paths.hpp"
#include "runtime/runtime.hpp"
#include "support/other_user.hpp"
#include "support/test_env.hpp"
#include "util/process.hpp"

namespace zoplin::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Where the stuck clients connect: the socket or the port.
struct Address {
  // Room for either address family. The length is kept beside it because the two families differ
  // in size and connecting needs the real one.
  sockaddr_storage storage{};
  socklen_t length = 0;
};

// The path must be shorter than sun_path. Its terminating NUL isn't copied: the storage starts
// zeroed, so the byte after the path is already zero.
Address unix_address(const fs::path& path) {
  Address a;
  auto& un = reinterpret_cast<sockaddr_un&>(a.storage);
  un.sun_family = AF_UNIX;
  std::memcpy(un.sun_path, path.c_str(), path.native().size());
  a.length = sizeof un;
  return a;
}

Address tcp_address(std::uint16_t port) {
  Address a;
  auto& in = reinterpret_cast<sockaddr_in&>(a.storage);
  in.sin_family = AF_INET;
  in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  in.sin_port = htons(port);
  a.length = sizeof in;
  return a;
}

// Three ways to leave a request unfinished: send nothing, send headers too slowly, or promise a
// body and stop partway.
enum class Stuck { silent, header_byte_a_second, partial_body };

// A complete request, but the sender stops two bytes short of its end, so the blank line that
// closes the headers is never finished.
constexpr const char kSlowHeader[] =
    "POST /wait/end HTTP/1.1\r\nHost: localhost\r\nx-padding: "
    "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
    "\r\n\r\n";
// The headers are complete and promise 1000 bytes, but only the 14 bytes of the opening JSON
// follow, so the server is left waiting for the body.
constexpr const char kPartialBody[] =
    "POST /wait/end HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\n"
    "Content-Length: 1000\r\n\r\n{\"session_id\":";

// A child of this user that keeps `held` connections stuck the way `kind` says, opening a new one
// whenever the daemon closes one. It reports "c" for each of its first `held` connects.
std::function<void(int)> stuck_clients(Address address, Stuck kind, int held) {
  // Captured by value, since the function runs after this call has returned.
  return [address, kind, held](int report) {
    // Header bytes sent so far, one entry for each connection slot, so held must not exceed 512.
    std::size_t sent[512] = {};
    hold_connections(
        report, reinterpret_cast<const sockaddr*>(&address.storage), address.length, held,
        [&sent, kind](int i, int fd) {
          // A slot is reused when its connection is replaced, and the new connection has to start
          // from the first header byte.
          sent[i] = 0;
          if (kind == Stuck::partial_body)
            (void)!::send(fd, kPartialBody, sizeof kPartialBody - 1, MSG_NOSIGNAL);
        },
        [&sent, kind](pollfd* fds, int n) {
          if (kind != Stuck::header_byte_a_second) return;
          // Slots without an open connection are skipped. The count grows only when the byte was
          // sent, so a failed send is tried again with the same byte.
          for (int i = 0; i < n; ++i)
            if (fds[i].fd >= 0 && sent[i] < sizeof kSlowHeader - 3)
              sent[i] += ::send(fds[i].fd, kSlowHeader + sent[i], 1, MSG_NOSIGNAL) == 1 ? 1 : 0;
        },
        [](int, int) {});
  };
}

TEST(StuckClients, AHookIsAnsweredAtOnceWhileTheyHoldTheLimit) {
  struct Case {
    const char* what;
    Stuck kind;
  } kinds[] = {
      {"silent", Stuck::silent},
      {"one header byte a second", Stuck::header_byte_a_second},
      {"a partial body", Stuck::partial_body},
  };
  TempDir root;
  platform::fake::FakePaths paths{root.path(), root.path() / "resources"};
  const fs::path dir = *paths.home() / ".zoplin";
  fs::create_directories(dir);
  const fs::path script = dir / "zoplin-hook.sh";
  fs::copy_file(fs::path(build::kSourceDir) / "resources" / "zoplin-hook.sh", script);
  runtime::Runtime rt;
  auto sessions = std::make_shared<RecordingSessions>();
  daemon::DaemonState state(0);
  LogCapture log;
  daemon::serve(rt, paths, state, sessions);
  ASSERT_NE(state.port(), 0);
  // Taken from the server's own options, so the test still fills the daemon if the limit changes.
  const int limit = static_cast<int>(daemon::server_options().max_connections);
  int hooks = 0;
  for (const auto& kind : kinds) {
    for (const bool remote : {false, true}) {
      SCOPED_TRACE(fmt::format("{}, {}", kind.what, remote ? "the port" : "the socket"));
      const Address address =
          remote ? tcp_address(state.port()) : unix_address(dir / "daemon.sock");
      // Twenty more than the limit, so the daemon has to close connections before the hook even
      // arrives, and each one closed is replaced by another.
      ForkedChild holder(stuck_clients(address, kind.kind, limit + 20), ForkedChild::As::this_user);
      std::string report;
      // One read may bring several reports or only one, so they are added up until each client has
      // connected.
      while (std::count(report.begin(), report.end(), 'c') < limit + 20) {
        const std::string more = holder.read_report(1, 5000);
        ASSERT_FALSE(more.empty()) << "the stuck clients did not connect";
        report += more;
      }
      std::this_thread::sleep_for(200ms);  // the daemon has accepted them
      ScopedEnv port("ZOPLIN_PORT", std::to_string(state.port()).c_str());
      // This variable picks the hook's listener: set, it uses the port; unset, the socket, and
      // then ZOPLIN_PORT plays no part.
      ScopedEnv remote_env("ZOPLIN_REMOTE", remote ? "1" : nullptr);
      ScopedEnv tmux("TMUX", nullptr);
      util::RunOptions opts;
      // A new name in each round, h0 to h5, so the last recorded call can't be mistaken for one
      // from an earlier round.
      const std::string session = fmt::format("h{}", hooks++);
      opts.input = fmt::format(R"({{"session_id":"{}"}})", session);
      const auto start = std::chrono::steady_clock::now();
      auto run = util::run_process({"/bin/sh", "-c", "\"$0\" wait/end", script.string()}, opts);
      const auto took = std::chrono::steady_clock::now() - start;
      ASSERT_TRUE(run && run->success()) << (run ? run->err : run.error());
      const auto calls = sessions->calls();
      ASSERT_FALSE(calls.empty());
      EXPECT_EQ(calls.back(), "wait_end " + session);
      EXPECT_LT(took, 2s);
    }
  }
  // Room was made, and said so once by each listener: the line is held back for a minute.
  const auto lines = log.errors();
  // Each listener goes through three rounds and closes many connections, yet logs one line, which
  // gives two in all. This relies on the six rounds finishing within that minute.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) {
                            return l.find("closed the connection that waited longest") !=
                                   std::string::npos;
                          }),
            2)
      << ::testing::PrintToString(lines);
  state.shutdown().notify_waiters();
  EXPECT_TRUE(state.wait_stopped(5s));
}

}  // namespace
}  // namespace zoplin::test
