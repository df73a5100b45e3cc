// The bundled hook scripts: their installation, and each script run under dash as an agent runs
// it, against a capture server, a closed port and a server that never answers.
#include "hooks/scripts.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "context/build_config.hpp"
#include "context/instance.hpp"
#include "platform/fake/fake_paths.hpp"
#include "platform/fake/fake_platform.hpp"
#include "platform/linux/xdg_paths.hpp"
#include "support/loopback_server.hpp"
#include "support/test_env.hpp"
#include "util/process.hpp"
#include "util/system.hpp"

namespace zoplin::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;

// Forty-eight hex digits, a form the scripts accept. The tests look for it in the x-zoplin-token
// header and search curl's recorded arguments to see that it is absent there.
const std::string kToken = "00112233445566778899aabbccddeeff0011223344556677";

// A loopback port held bound but not listening: a connection is refused, and no other test
// process can be given the port meanwhile (a port that was merely closed can be handed out again).
class RefusingPort {
 public:
  RefusingPort() {
    // SOCK_CLOEXEC keeps the descriptor out of the shells a test starts, so this object alone
    // decides how long the port stays held.
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The zeroed address leaves sin_port at 0, so bind lets the kernel pick a free port and
    // getsockname then reads back which one it was.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    // The kernel reports the port in network byte order, while callers put it into text as an
    // ordinary number.
    port_ = ntohs(addr.sin_port);
  }
  // Closing gives the port back to the system, so the object has to outlive the run that is meant
  // to be refused.
  ~RefusingPort() { ::close(fd_); }
  std::uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

TEST(Scripts, RefreshCopiesBothScriptsExecutable) {
  TempDir root;
  App app(platform::fake::make_platform(root.path()), "com.zoplin.app");
  LogCapture log;
  hooks::refresh_scripts(app);
  const fs::path dir = root.path() / "home" / ".zoplin";
  EXPECT_EQ(log.lines(),
            std::vector<std::string>{"[zoplin][hooks] scripts refreshed at " + dir.string()});
  const fs::path resources = fs::path(build::kSourceDir) / "resources";
  // The copies are compared with the source tree byte for byte, and the mode must be exactly 0755,
  // not merely executable.
  for (const char* name : {"zoplin-hook.sh", "zoplin-codex-notify.sh"}) {
    EXPECT_EQ(read_file(dir / name), read_file(resources / name)) << name;
    EXPECT_EQ(mode_of(dir / name), 0755u) << name;
  }
  auto text = hooks::bundled_hook_script(app);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, read_file(resources / "zoplin-hook.sh"));
}

TEST(Scripts, AMissingResourceIsReportedByName) {
  TempDir root;
  platform::Platform p;
  // The second path is where bundled resources are looked up. It names a directory that does not
  // exist, so reading a script fails while the home under root stays usable.
  p.paths = std::make_unique<platform::fake::FakePaths>(root.path(), root.path() / "nothing");
  App app(std::move(p), "com.zoplin.app");
  LogCapture log;
  hooks::refresh_scripts(app);
  const std::string missing = (root.path() / "nothing" / "zoplin-hook.sh").string();
  // Both scripts are missing, yet one line is logged and it names zoplin-hook.sh: the refresh
  // reports the first failure and not one per script.
  ASSERT_EQ(log.lines().size(), 1u);
  // Only the start is compared, because the text after the last colon is the system's own reason
  // for the failed open.
  EXPECT_THAT(
      log.lines()[0],
      ::testing::StartsWith("[zoplin][hooks] script refresh failed: bundled script missing (" +
                            missing + "): open " + missing + ": "));
  EXPECT_THAT(hooks::bundled_hook_script(app).error(),
              ::testing::StartsWith("bundled script missing (" + missing + ")"));
}

TEST(Scripts, WithoutHomeThereIsNoDirectory) {
  TempDir root;
  App app(platform::fake::make_platform(root.path()), "com.zoplin.app");
  // The cast is unchecked, so it relies on make_platform having put a FakePaths there.
  static_cast<platform::fake::FakePaths&>(*app.platform().paths).fail_home = true;
  EXPECT_EQ(hooks::ensure_scripts(app).error(), "no home directory");
}

// HOME decides nothing: the directory is under the platform's home, whatever HOME says.
TEST(Scripts, TheDirectoryIsUnderThePlatformsHomeWhateverHomeSays) {
  TempDir root;
  TempDir elsewhere;
  App app(platform::fake::make_platform(root.path()), "com.zoplin.app");
  // The explicit cast gives both elements the type const char*; a bare nullptr would leave the
  // braced list without a common type to deduce.
  for (const char* home : {elsewhere.path().c_str(), static_cast<const char*>(nullptr)}) {
    ScopedEnv env("HOME", home);
    auto dir = hooks::ensure_scripts(app);
    ASSERT_TRUE(dir) << dir.error();
    EXPECT_EQ(*dir, root.path() / "home" / ".zoplin");
  }
  // The first pass pointed HOME here, so an empty directory shows that nothing was written by way
  // of the variable.
  EXPECT_TRUE(fs::is_empty(elsewhere.path()));
}

// The desktop's paths without HOME: the passwd entry's home, where there was none before. Only the
// path is computed; nothing is written under the real home.
TEST(Scripts, WithoutHomeTheDesktopPathsTakeThePasswdEntry) {
  ScopedEnv env("HOME", nullptr);
  const auto passwd = util::passwd_home();
  // An account may have no passwd entry or no home in it, and then there is nothing to compare
  // with.
  if (!passwd) GTEST_SKIP() << "the test user has no passwd home";
  EXPECT_EQ(hooks::scripts_dir(platform::linux::XdgPaths{}), fs::path(*passwd) / ".zoplin");
}

// EXPECT_EXIT runs its statement in a child process, so the development flag set there does not
// reach the other tests of this binary. The child can report only through its exit code: 0 when
// the directory and both renamed scripts are there, 1 otherwise.
TEST(Scripts, DevelopmentNames) {
  TempDir root;
  EXPECT_EXIT(
      {
        context::instance::set_dev_once(true);
        App app(platform::fake::make_platform(root.path()), "com.zoplin.app.dev");
        auto dir = hooks::ensure_scripts(app);
        std::exit(dir && *dir == root.path() / "home" / ".zoplin-dev" &&
                          fs::exists(*dir / "zoplin-dev-hook.sh") &&
                          fs::exists(*dir / "zoplin-dev-codex-notify.sh")
                      ? 0
                      : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// An installed copy of both scripts beside a token file, and the environment they run in.
class HookScript : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_);
    // The copies need no executable bit, since run() hands each script to the shell as an
    // argument.
    for (const char* name : {"zoplin-hook.sh", "zoplin-codex-notify.sh"})
      fs::copy_file(fs::path(build::kSourceDir) / "resources" / name, dir_ / name);
    write_file(dir_ / "daemon_token", kToken);
    // curl behind a wrapper that records its arguments.
    write_file(bin_ / "curl", "#!/bin/sh\nprintf '%s\\n' \"$@\" >>\"" +
                                  (root_.path() / "argv").string() + "\"\nexec " + real_curl() +
                                  " \"$@\"\n");
    ::chmod((bin_ / "curl").c_str(), 0755);
    // PATH holds nothing but bin_ during a run, so cat has to be linked in beside the curl wrapper
    // for the scripts to find it.
    fs::create_symlink("/bin/cat", bin_ / "cat");
  }
  static std::string real_curl() {
    // An absolute path is wanted because the wrapper runs with bin_ as its whole PATH, where the
    // name curl means the wrapper itself.
    for (const char* p : {"/usr/bin/curl", "/bin/curl"})
      if (fs::exists(p)) return p;
    return "curl";
  }
  // Runs one script as an agent would: the environment is changed for the length of the call, the
  // input goes to standard input, and the result carries the exit code and output. A true result
  // says only that the process ran, so tests that care check exit_code as well.
  Result<util::RunOutput> run(const std::string& script, std::vector<std::string> args,
                              std::string input, std::uint16_t port) {
    ScopedEnv port_env("ZOPLIN_PORT", std::to_string(port).c_str());
    // PATH is replaced, not extended, so removing a file from bin_ really takes that command away
    // from the script. The shell itself is named by its full path and needs no lookup.
    ScopedEnv path("PATH", bin_.c_str());
    std::vector<std::string> argv{shell_, (dir_ / script).string()};
    argv.insert(argv.end(), args.begin(), args.end());
    util::RunOptions opts;
    opts.input = std::move(input);
    // Well above the 4 s allowed to a script facing a silent daemon, so that test's own check
    // catches slowness and this limit only ends a real hang.
    opts.timeout = 10s;
    return util::run_process(argv, opts);
  }
  // Other processes on the machine can commonly read a command line, which is why tests search
  // this record for the token.
  std::string recorded_argv() const { return read_file(root_.path() / "argv"); }
  fs::path socket() const { return dir_ / "daemon.sock"; }

  std::string shell_ = "/bin/dash";
  // root_ must be declared before dir_ and bin_, whose initialisers use its path; members are
  // initialised in the order of declaration.
  TempDir root_;
  fs::path dir_ = root_.path() / "home" / ".zoplin";
  fs::path bin_ = root_.path() / "bin";
  // The value has the form socket path, process id, session. Only the part before the first comma
  // is sent, and its space must be encoded: /tmp/tmux%20501/default.
  ScopedEnv tmux_{"TMUX", "/tmp/tmux 501/default,1234,0"};
  ScopedEnv pane_{"TMUX_PANE", "%3"};
  // Cleared so that a value in the developer's own environment cannot turn the local runs into
  // remote ones.
  ScopedEnv remote_{"ZOPLIN_REMOTE", nullptr};
};

// Mixes multi-byte letters, an ampersand and escaped quotes, which careless quoting or re-encoding
// in a shell script would change. Whole phrases are added until 2048 bytes are reached, so the
// body ends slightly longer.
std::string two_kb_body() {
  std::string body = R"({"session_id":"s1","cwd":"/home/me/proj","prompt":")";
  while (body.size() < 2048) body += "ünïcödé & \\\"quotes\\\" ";
  return body + "\"}";
}

Reply answer_ok(const LoopbackRequest&) { return Reply::json(200, R"({"ok":true})"); }

TEST_F(HookScript, PostsTheDocumentUnchangedWithTheTokenHeader) {
  LoopbackServer server(answer_ok, socket());
  const std::string body = two_kb_body();
  // The port given is closed, so a script that used it instead of the socket would deliver nothing
  // and the count below would be 0.
  auto r = run("zoplin-hook.sh", {"wait/start"}, body, closed_port());
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->exit_code, 0);
  EXPECT_EQ(r->out, "");
  auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "POST");
  // The pane %3 arrives as %253 because the percent sign is itself encoded. The ppid differs from
  // run to run, hence a pattern instead of a fixed string.
  EXPECT_THAT(reqs[0].target,
              ::testing::MatchesRegex("/wait/start\\?source=claude_code&ppid=[0-9]+&tmux_socket="
                                      "/tmp/tmux%20501/default&tmux_pane=%253"));
  EXPECT_EQ(reqs[0].header("x-zoplin-token"), kToken);
  EXPECT_FALSE(reqs[0].header("origin"));
  EXPECT_FALSE(reqs[0].header("expect"));
  EXPECT_EQ(reqs[0].body, body);
  EXPECT_THAT(recorded_argv(), ::testing::Not(HasSubstr(kToken)));
}

// Local agents go through the socket only; a remote one (its hook started with ZOPLIN_REMOTE=1)
// through the forwarded port, where the socket plays no part.
TEST_F(HookScript, EndpointsAndRemoteAgents) {
  LoopbackServer local(answer_ok, socket());
  LoopbackServer forward(answer_ok);
  ASSERT_TRUE(run("zoplin-hook.sh", {"wait/end"}, "{}", forward.port()));
  ASSERT_TRUE(run("zoplin-hook.sh", {"agent/blocked"}, "{}", forward.port()));
  {
    // Its own block ends the setting after one run, so the next one is local again.
    ScopedEnv remote("ZOPLIN_REMOTE", "1");
    ASSERT_TRUE(run("zoplin-hook.sh", {"wait/start"}, "{}", forward.port()));
  }
  ASSERT_TRUE(run("zoplin-hook.sh", {"../health"}, "{}", forward.port()));  // not an endpoint
  auto reqs = local.requests();
  // Two of the four runs are missing here: the remote one went to the port, and the name that is
  // no endpoint was sent nowhere.
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].target, "/wait/end");
  EXPECT_EQ(reqs[1].target, "/agent/blocked");
  auto remote = forward.requests();
  ASSERT_EQ(remote.size(), 1u);
  // The remote mark stands in place of ppid, tmux_socket and tmux_pane, although the fixture sets
  // both TMUX variables.
  EXPECT_EQ(remote[0].target, "/wait/start?source=claude_code&remote=1");
  EXPECT_EQ(remote[0].header("x-zoplin-token"), kToken);
}

// Whatever listens on the port meanwhile (another user's program after a crash) never hears
// from a local hook, whatever state the socket is in.
TEST_F(HookScript, QuietAndSuccessfulWheneverZoplinCannotBeReached) {
  const std::string body = std::string(256 * 1024, 'x');  // larger than a pipe's buffer
  LoopbackServer stranger(answer_ok);
  struct Case {
    const char* what;
    std::function<void()> arrange;
  } cases[] = {
      {"app down", [] {}},
      {"a socket a killed run left", [this] { LoopbackServer gone(answer_ok, socket()); }},
      {"a plain file for the socket",
       [this] {
         // The previous case leaves a socket at this path, and a socket cannot be opened for
         // writing like a file, so it has to go first.
         fs::remove(socket());
         write_file(socket(), "");
       }},
      {"no token file", [this] { fs::remove(dir_ / "daemon_token"); }},
      {"a token that is not hex", [this] { write_file(dir_ / "daemon_token", "x: y\r\nz"); }},
      {"no curl", [this] { fs::remove(bin_ / "curl"); }},
  };
  // The cases share one fixture and run in order, each on top of what the earlier ones changed, so
  // reordering them changes what is tested.
  for (const auto& c : cases) {
    c.arrange();
    for (const char* script : {"zoplin-hook.sh", "zoplin-codex-notify.sh"}) {
      auto r = run(script, {"wait/start"}, body, stranger.port());
      ASSERT_TRUE(r) << c.what << ": " << r.error();
      EXPECT_EQ(r->exit_code, 0) << c.what;
      EXPECT_EQ(r->out, "") << c.what;
    }
  }
  // Connections are counted, not requests, so even a connect that sent nothing would show.
  EXPECT_EQ(stranger.connections(), 0);
  RefusingPort refusing;
  ScopedEnv remote("ZOPLIN_REMOTE", "1");
  write_file(dir_ / "daemon_token", kToken);
  auto r = run("zoplin-hook.sh", {"wait/start"}, body, refusing.port());
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->exit_code, 0);
  EXPECT_EQ(r->out, "");
}

TEST_F(HookScript, GivesUpOnADaemonThatNeverAnswers) {
  LoopbackServer server([](const LoopbackRequest&) { return Reply::hang(); }, socket());
  const auto start = std::chrono::steady_clock::now();
  auto r = run("zoplin-hook.sh", {"wait/start"}, two_kb_body(), closed_port());
  // Taken before server.stop(), so the time needed to release the hanging connection is not
  // charged to the script.
  const auto took = std::chrono::steady_clock::now() - start;
  server.stop();
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->exit_code, 0);
  EXPECT_EQ(r->out, "");
  EXPECT_LT(took, 4s);
}

// bash in a UTF-8 locale takes a character, not a byte, for "?" and would encode é as %E9.
TEST_F(HookScript, NonAsciiPathsAreSentAsUtf8BytesUnderDashAndBash) {
  LoopbackServer server(answer_ok, socket());
  ScopedEnv locale("LC_ALL", "C.UTF-8");
  // Hides the fixture's %3 until the test ends.
  ScopedEnv pane("TMUX_PANE", "%é");
  for (const char* shell : {"/bin/dash", "/bin/bash"}) {
    shell_ = shell;
    ASSERT_TRUE(run("zoplin-codex-notify.sh", {R"({"cwd":"/home/u/café"})"}, "", 0));
    ASSERT_TRUE(run("zoplin-hook.sh", {"wait/start"}, "{}", 0));
  }
  auto reqs = server.requests();
  // Two runs for each of the two shells, the notify script first: even indexes are its requests
  // and odd ones the hook's.
  ASSERT_EQ(reqs.size(), 4u);
  for (std::size_t i = 0; i < reqs.size(); i += 2) {
    SCOPED_TRACE(i);
    // é is U+00E9, in UTF-8 the bytes C3 and A9, so %C3%A9 is right and %E9 would be the code
    // point. The slashes stay as they are.
    EXPECT_THAT(reqs[i].target, HasSubstr("&cwd=/home/u/caf%C3%A9&"));
    EXPECT_THAT(reqs[i + 1].target, HasSubstr("&tmux_pane=%25%C3%A9"));
  }
}

TEST_F(HookScript, CodexNotifyReportsTheWorkingDirectory) {
  // Held in an optional so that the server can be destroyed in mid-test while the fixture lives
  // on.
  std::optional<LoopbackServer> server(std::in_place, answer_ok, socket());
  const std::string doc =
      read_file(fs::path(build::kSourceDir) / "tests/fixtures/agents/codex_notify_arg.json");
  auto r = run("zoplin-codex-notify.sh", {doc}, "", 0);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->exit_code, 0);
  EXPECT_EQ(r->out, "");
  // The space after the colon and the one inside the path test that the script finds the value in
  // either JSON spacing and encodes it.
  const std::string spaced = R"({"type":"agent-turn-complete","cwd": "/home/u/my app"})";
  ASSERT_TRUE(run("zoplin-codex-notify.sh", {spaced}, "", 0));
  auto reqs = server->requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_THAT(reqs[0].target,
              ::testing::MatchesRegex("/agent/ready\\?source=codex&cwd=/home/user/src/zoplin-demo"
                                      "&ppid=[0-9]+"));
  EXPECT_THAT(reqs[1].target, HasSubstr("&cwd=/home/u/my%20app&"));
  EXPECT_EQ(reqs[0].header("x-zoplin-token"), kToken);
  EXPECT_EQ(reqs[0].body, "");
  EXPECT_THAT(recorded_argv(), ::testing::Not(HasSubstr(kToken)));
  server.reset();  // down: its socket is left behind, refusing
  auto down = run("zoplin-codex-notify.sh", {doc}, "", 0);
  ASSERT_TRUE(down);
  EXPECT_EQ(down->exit_code, 0);
  EXPECT_EQ(down->out, "");
}

}  // namespace
}  // namespace zoplin::test
