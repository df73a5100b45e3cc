// The daemon over loopback: its start, its token file, the checks made before a body is read, a
// real hook script reaching it, the refused second bind and the graceful shutdown.
#include "daemon/server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "context/build_config.hpp"
#include "context/instance.hpp"
#include "daemon/recording_sessions.hpp"
#include "daemon/token.hpp"
#include "http/client.hpp"
#include "platform/fake/fake_paths.hpp"
#include "runtime/runtime.hpp"
#include "support/health_body.hpp"
#include "support/test_env.hpp"
#include "util/process.hpp"

namespace zoplin::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Sends raw bytes and returns what comes back until the server closes or 2 s pass.
std::string raw_exchange(std::uint16_t port, const std::string& bytes) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return "";
  }
  timeval tv{2, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) {
    out.append(buf, static_cast<std::size_t>(n));
    if (out.find("\r\n\r\n") != std::string::npos && out.find('}') != std::string::npos) break;
  }
  ::close(fd);
  return out;
}

// The fake paths over a fresh directory; path() is their home.
struct TokenHome {
  TempDir root;
  platform::fake::FakePaths paths{root.path(), root.path() / "resources"};
  fs::path path() const { return *paths.home(); }
};

TEST(Token, FortyEightHexCharactersInAFileOfMode0600ReplacedAtEveryLaunch) {
  TokenHome home;
  const fs::path file = home.path() / ".zoplin" / "daemon_token";
  write_file(file, "old token with a line feed\n");
  ::chmod(file.c_str(), 0644);
  auto first = daemon::auth::init_token(home.paths);
  ASSERT_TRUE(first);
  EXPECT_THAT(*first, ::testing::MatchesRegex("[0-9a-f]{48}"));
  EXPECT_EQ(read_file(file), *first);
  EXPECT_EQ(mode_of(file), 0600u);
  auto second = daemon::auth::init_token(home.paths);
  ASSERT_TRUE(second);
  EXPECT_NE(*first, *second);
  EXPECT_EQ(read_file(file), *second);
}

// A full home: the new token cannot be written, and the old one, which would only get every hook
// refused, is removed so the hooks stay silent; the caller is told why.
TEST(Token, AFailedWriteRemovesTheStaleFileAndSaysWhy) {
  TokenHome home;
  const fs::path file = home.path() / ".zoplin" / "daemon_token";
  write_file(file, "the last run's token");
  auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  rlimit old_limit{};
  ::getrlimit(RLIMIT_FSIZE, &old_limit);
  rlimit none = old_limit;
  none.rlim_cur = 0;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &none), 0);
  std::string why;
  auto token = daemon::auth::init_token(home.paths, &why);
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  ::signal(SIGXFSZ, old_handler);
  ASSERT_TRUE(token);
  EXPECT_THAT(why, ::testing::HasSubstr("File too large"));
  EXPECT_FALSE(fs::exists(file));
}

TEST(Token, WithoutHomeOnlyInMemory) {
  TokenHome home;
  home.paths.fail_home = true;
  auto token = daemon::auth::init_token(home.paths);
  ASSERT_TRUE(token);
  EXPECT_EQ(token->size(), 48u);
}

// HOME decides nothing: the file goes under the platform's home, also with HOME unset.
TEST(Token, WithHomeUnsetTheFileIsStillUnderThePlatformsHome) {
  TokenHome home;
  ScopedEnv env("HOME", nullptr);
  auto token = daemon::auth::init_token(home.paths);
  ASSERT_TRUE(token);
  EXPECT_EQ(read_file(home.path() / ".zoplin" / "daemon_token"), *token);
}

TEST(Token, DevelopmentInstanceWritesItsOwnDirectory) {
  TokenHome home;
  EXPECT_EXIT(
      {
        context::instance::set_dev_once(true);
        auto token = daemon::auth::init_token(home.paths);
        bool ok = token && read_file(home.path() / ".zoplin-dev" / "daemon_token") == *token &&
                  !fs::exists(home.path() / ".zoplin");
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// The hooks would fail every call without a token file: the daemon still serves, logs why and
// shows it as the daemon error. In a child process, since serving sets the process's token.
TEST(Daemon, ATokenFileThatCannotBeWrittenIsReportedAndLogged) {
  TokenHome home;
  write_file(home.path() / ".zoplin", "a file where the directory should be");
  std::string file_error;
  ASSERT_TRUE(daemon::auth::init_token(home.paths, &file_error));
  EXPECT_THAT(file_error,
              ::testing::HasSubstr("cannot create " + (home.path() / ".zoplin").string()));
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        runtime::Runtime rt;
        daemon::DaemonState state(0);
        LogCapture log;
        daemon::serve(rt, home.paths, state, std::make_shared<RecordingSessions>());
        auto errors = log.errors();
        auto shown = daemon::daemon_error();
        bool logged = errors.size() == 1 &&
                      errors[0].rfind("[zoplin] daemon token file not written: ", 0) == 0;
        bool reported = shown && shown->rfind("token file not written: ", 0) == 0;
        bool serving = state.port() != 0;
        state.shutdown().notify_waiters();
        state.wait_stopped(2s);
        std::exit(logged && reported && serving ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(Daemon, ABindOnAPortInUseFailsWithoutTouchingTheTokenFile) {
  TokenHome home;
  const fs::path file = home.path() / ".zoplin" / "daemon_token";
  write_file(file, "the running copy's token");
  runtime::Runtime rt;
  auto holder = http::Server::bind(rt.io(), "127.0.0.1", 0);
  ASSERT_TRUE(holder);
  {
    LogCapture log;
    daemon::DaemonState state(holder->port());
    daemon::serve(rt, home.paths, state, std::make_shared<RecordingSessions>());
    EXPECT_EQ(log.errors(),
              std::vector<std::string>{"[zoplin] daemon failed: Address already in use"});
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(state.port(), 0);
    EXPECT_TRUE(state.wait_stopped(0ms));
  }
  EXPECT_EQ(daemon::daemon_error(), "Address already in use");
  EXPECT_EQ(read_file(file), "the running copy's token");
}

// The local hooks' socket: owner-only, reached by the hook even under a home whose path is too
// long for a socket address, and gone after the stop.
TEST(Daemon, TheHooksSocketServesUnderAnyHomeAndGoesAtTheStop) {
  for (const std::size_t depth : {std::size_t{0}, std::size_t{120}}) {
    SCOPED_TRACE(depth);
    TempDir root;
    const fs::path base = root.path() / std::string(depth, 'h').append(depth ? "" : "short");
    platform::fake::FakePaths paths{base, base / "resources"};
    const fs::path dir = *paths.home() / ".zoplin";
    runtime::Runtime rt;
    auto sessions = std::make_shared<RecordingSessions>();
    daemon::DaemonState state(0);
    daemon::auth::reset_token();
    daemon::serve(rt, paths, state, sessions);
    ASSERT_NE(state.port(), 0);
    EXPECT_EQ(mode_of(dir / "daemon.sock"), 0600u);
    fs::copy_file(fs::path(build::kSourceDir) / "resources" / "zoplin-hook.sh",
                  dir / "zoplin-hook.sh");
    ScopedEnv port_env("ZOPLIN_PORT", "9");  // the port plays no part for a local hook
    ScopedEnv remote("ZOPLIN_REMOTE", nullptr);
    util::RunOptions opts;
    opts.input = R"({"session_id":"local"})";
    auto run = util::run_process(
        {"/bin/sh", "-c", "\"$0\" wait/end", (dir / "zoplin-hook.sh").string()}, opts);
    ASSERT_TRUE(run && run->success());
    EXPECT_EQ(sessions->calls(), std::vector<std::string>{"wait_end local"});
    state.shutdown().notify_waiters();
    EXPECT_TRUE(state.wait_stopped(5s));
    EXPECT_FALSE(fs::exists(dir / "daemon.sock"));
    EXPECT_FALSE(fs::exists(dir / "daemon_token"));
  }
}

TEST(Daemon, ServesTheRoutesToTheHookScriptAndStopsOnTheSignal) {
  TokenHome home;
  runtime::Runtime rt;
  auto sessions = std::make_shared<RecordingSessions>();
  daemon::DaemonState state(0);
  LogCapture log;
  daemon::serve(rt, home.paths, state, sessions);
  const std::uint16_t port = state.port();
  ASSERT_NE(port, 0);
  EXPECT_EQ(log.lines(), std::vector<std::string>{fmt::format(
                             "[zoplin] daemon listening on http://127.0.0.1:{}", port)});
  const std::string token(daemon::auth::token());
  EXPECT_EQ(read_file(home.path() / ".zoplin" / "daemon_token"), token);
  EXPECT_EQ(mode_of(home.path() / ".zoplin" / "daemon_token"), 0600u);

  auto client = http::Client::create({2000ms, 5000ms});
  ASSERT_TRUE(client);
  const std::string base = fmt::format("http://127.0.0.1:{}", port);
  auto health = client->get(base + "/health", {{"Origin", "http://page.example"}});
  ASSERT_TRUE(health);
  EXPECT_EQ(health->body, test::health_body());

  struct Case {
    std::string path;
    http::Headers headers;
    std::string body;
    std::string reply;
  } cases[] = {
      {"/wait/end", {{"x-zoplin-token", token}}, R"({"session_id":"a"})", R"({"ok":true})"},
      {"/wait/end",
       {{"x-zoplin-token", token}, {"Origin", ""}},
       R"({"session_id":"b"})",
       R"({"error":"forbidden","ok":false})"},
      {"/wait/end",
       {{"x-zoplin-token", token.substr(1)}},
       R"({"session_id":"c"})",
       R"({"error":"forbidden","ok":false})"},
      {"/agent/ready?cwd=%2Fsrc%2Fdemo&ppid=%2B42",
       {{"x-zoplin-token", token}},
       "not json",
       R"({"ok":true})"},
  };
  for (const auto& c : cases) {
    auto r = client->post(base + c.path, c.body, c.headers);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body, c.reply) << c.path;
  }

  // A refusal comes before the body: the server answers although the body never arrives.
  std::string refused =
      raw_exchange(port, "POST /wait/end HTTP/1.1\r\nHost: x\r\nContent-Length: 1000\r\n\r\n");
  EXPECT_THAT(refused, ::testing::HasSubstr(R"({"error":"forbidden","ok":false})"));
  std::string too_large = raw_exchange(
      port, fmt::format("POST /wait/start HTTP/1.1\r\nHost: x\r\nx-zoplin-token: {}\r\n"
                        "Content-Length: {}\r\n\r\n",
                        token, (16u << 20) + 1));
  EXPECT_THAT(too_large, ::testing::StartsWith("HTTP/1.1 413"));

  // The real script, as Claude Code runs it, with a sample document from the agent.
  const std::string doc = read_file(fs::path(build::kSourceDir) / "tests" / "fixtures" / "agents" /
                                    "claude_user_prompt_submit.json");
  ASSERT_FALSE(doc.empty());
  fs::copy_file(fs::path(build::kSourceDir) / "resources" / "zoplin-hook.sh",
                home.path() / ".zoplin" / "zoplin-hook.sh");
  ScopedEnv port_env("ZOPLIN_PORT", std::to_string(port).c_str());
  ScopedEnv tmux("TMUX", nullptr);
  util::RunOptions opts;
  opts.input = doc;
  auto run = util::run_process(
      {"dash", (home.path() / ".zoplin" / "zoplin-hook.sh").string(), "wait/start"}, opts);
  ASSERT_TRUE(run) << run.error();
  EXPECT_TRUE(run->success());
  EXPECT_EQ(run->out, "");

  auto calls = sessions->calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0], "wait_end a");
  EXPECT_EQ(calls[1], "agent_ready codex project=<demo> ppid=42");
  EXPECT_THAT(calls[2], ::testing::MatchesRegex("wait_start 3b9e7c41-5d2a-4f08-9c61-8e2f0a7d4b15 "
                                                "project=<zoplin-demo> ppid=[0-9]+ tmux=- "
                                                "source=claude_code"));

  // A page that rebound its name to 127.0.0.1 learns nothing from /health.
  EXPECT_THAT(raw_exchange(port, "GET /health HTTP/1.1\r\nHost: rebound.example:" +
                                     std::to_string(port) + "\r\n\r\n"),
              ::testing::HasSubstr(R"({"error":"forbidden","ok":false})"));

  // After the signal nothing new is accepted, and the token file is gone: the hooks stay silent
  // instead of posting prompts to whatever takes the port next.
  state.shutdown().notify_waiters();
  EXPECT_TRUE(state.wait_stopped(5s));
  EXPECT_FALSE(client->get(base + "/health"));
  EXPECT_FALSE(fs::exists(home.path() / ".zoplin" / "daemon_token"));
}

}  // namespace
}  // namespace zoplin::test
