// A kill -9 in the middle of hook traffic loses no acknowledged event: the application runs in a
// child process as start-up brings it up (store, sessions, daemon on a free port), the test posts
// wait starts over HTTP and notes each one answered, kills the child at a random moment, and
// finds a wait row for every answered start when it opens the store again.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "app/startup.hpp"
#include "daemon/server.hpp"
#include "db/db.hpp"
#include "db/open.hpp"
#include "generator/service.hpp"
#include "platform/fake/fake_platform.hpp"
#include "runtime/sleeper.hpp"
#include "support/local_options.hpp"
#include "support/test_env.hpp"

namespace zoplin::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The child: the application up, its port written to `out`, then nothing until it is killed.
[[noreturn]] void run_app(const fs::path& root, int out) {
  runtime::ManualSleeper sleeper;
  auto daemon = std::make_shared<daemon::DaemonState>(std::uint16_t{0});
  App app{platform::fake::make_platform(root), "com.zoplin.app", local_options(sleeper, daemon)};
  std::uint16_t port = 0;
  if (app::run(app)) port = daemon->port();
  (void)::write(out, &port, sizeof port);
  for (;;) ::pause();
}

// One POST on its own connection; the answer's text, empty when the connection failed.
std::string post(std::uint16_t port, const std::string& token, const std::string& path,
                 const std::string& body) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return {};
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string answer;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    std::string request =
        "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
        "\r\nx-zoplin-token: " + token +
        "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
        "\r\nConnection: close\r\n\r\n" + body;
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
        static_cast<ssize_t>(request.size())) {
      char buf[4096];
      for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;)
        answer.append(buf, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  return answer;
}

TEST(CrashDurability, EveryAcknowledgedWaitStartSurvivesAKill) {
  std::random_device seed;
  const unsigned run_seed = seed();
  SCOPED_TRACE("seed " + std::to_string(run_seed));
  std::mt19937 rng(run_seed);

  TempDir root;
  fs::create_directories(root.path() / "home");
  ScopedEnv service(generator::kServiceUrlEnv, "http://127.0.0.1:9");
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(pipe_fds[0]);
    run_app(root.path(), pipe_fds[1]);
  }
  ::close(pipe_fds[1]);
  std::uint16_t port = 0;
  ASSERT_EQ(::read(pipe_fds[0], &port, sizeof port), static_cast<ssize_t>(sizeof port));
  ::close(pipe_fds[0]);
  if (port == 0) {
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    FAIL() << "the application did not start";
  }
  const std::string token = read_file(root.path() / "home" / ".zoplin" / "daemon_token");

  // Four senders at once, so the kill may land while several writes are in flight.
  std::atomic<bool> stop{false};
  std::mutex mutex;
  std::set<std::string> acknowledged;
  std::vector<std::thread> senders;
  for (int s = 0; s < 4; ++s)
    senders.emplace_back([&, s] {
      for (int i = 0; !stop.load(); ++i) {
        const std::string session = "s" + std::to_string(s) + "-" + std::to_string(i);
        auto answer =
            post(port, token, "/wait/start", R"({"session_id":")" + session + R"(","cwd":"/p"})");
        if (answer.find(R"({"ok":true})") != std::string::npos) {
          std::lock_guard lock(mutex);
          acknowledged.insert(session);
        }
      }
    });
  std::this_thread::sleep_for(std::chrono::milliseconds(200 + rng() % 800));
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  stop.store(true);
  for (auto& t : senders) t.join();
  EXPECT_TRUE(WIFSIGNALED(status));
  ASSERT_FALSE(acknowledged.empty());

  // Opened as the next start opens it: the WAL left by the killed process is recovered.
  auto db = db::open_database(root.path() / "data" / "com.zoplin.app" / "zoplin.db");
  ASSERT_TRUE(db) << db.error();
  auto conn = (*db)->conn();
  std::set<std::string> stored;
  for (auto& id : db::read_texts(*conn, "SELECT session_id FROM waits")) stored.insert(id);
  std::vector<std::string> lost;
  for (const auto& id : acknowledged)
    if (!stored.contains(id)) lost.push_back(id);
  EXPECT_TRUE(lost.empty()) << lost.size() << " of " << acknowledged.size()
                            << " acknowledged starts lost, first " << lost.front();
}

}  // namespace
}  // namespace zoplin::test
