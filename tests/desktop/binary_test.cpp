// The zoplin executable on the virtual display: SIGTERM ends it with status 0 and the daemon's
// port free again, a second launch asks the first to open its panel and ends with 0, without a
// display it fails with status 101 and says what it needs, and a store that is not a database is
// shown in a dialog that can move it aside and start again; a display that goes away is one line
// of the log before the exit.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <gmock/gmock.h>

#include "db/db.hpp"
#include "db/open.hpp"
#include "desktop/desktop_env.hpp"
#include "support/test_env.hpp"
#include "support/x_session.hpp"
#include "util/process.hpp"

namespace zoplin {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

// Whether 127.0.0.1:port can be bound now.
bool port_free(unsigned short port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return bound;
}

// The log of a run of the binary, with its output sent to a file.
class Launch {
 public:
  explicit Launch(const fs::path& log)
      : log_(log), process_(std::vector<std::string>{ZOPLIN_BINARY}, -1, log.string()) {}
  bool wait_for_line(const std::string& text, std::chrono::milliseconds timeout) {
    auto until = std::chrono::steady_clock::now() + timeout;
    while (test::read_file(log_).find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(20ms);
    }
    return true;
  }
  test::Background& process() { return process_; }
  std::string log() const { return test::read_file(log_); }

 private:
  fs::path log_;
  test::Background process_;
};

class Binary : public test::DesktopTest {
 protected:
  test::TempDir dir_;
};

// Whether a mapped window carries `title`, asked again for up to `patience`.
bool window_on_screen(const std::string& title, std::chrono::milliseconds patience) {
  util::RunOptions options;
  options.timeout = 5s;
  auto until = std::chrono::steady_clock::now() + patience;
  do {
    auto found =
        util::run_process({"xdotool", "search", "--onlyvisible", "--name", title}, options);
    if (found && found->success() && !found->out.empty()) return true;
    std::this_thread::sleep_for(100ms);
  } while (std::chrono::steady_clock::now() < until);
  return false;
}

TEST_F(Binary, EndsWithZeroOnSigtermAndFreesTheDaemonPort) {
  Launch first(dir_.path() / "first.log");
  ASSERT_TRUE(first.wait_for_line("daemon listening on http://127.0.0.1:4242", 30s)) << first.log();
  EXPECT_FALSE(port_free(4242));
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(first.process().stop(20s), 0) << first.log();
  EXPECT_TRUE(port_free(4242));
  std::printf("ended %lld ms after SIGTERM\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now() - start)
                                         .count()));
}

TEST_F(Binary, ASecondLaunchAsksTheFirstToOpenItsPanel) {
  Launch first(dir_.path() / "first.log");
  ASSERT_TRUE(first.wait_for_line("daemon listening", 30s)) << first.log();
  Launch second(dir_.path() / "second.log");
  EXPECT_EQ(second.process().wait_exit(20s), 0);
  EXPECT_THAT(second.log(), HasSubstr("already running: asked it to open the panel"));
  EXPECT_TRUE(window_on_screen("Zoplin \u2014 Settings", 10s))
      << "the first instance's panel is not on screen";
  EXPECT_EQ(first.process().stop(20s), 0);
}

// A fresh data directory is a first run: the onboarding window comes up. Once onboarding is done
// (as its page stores it), the next start shows no window at all.
TEST_F(Binary, AFirstStartShowsOnboardingALaterOneDoesNot) {
  test::ScopedEnv data("XDG_DATA_HOME", (dir_.path() / "data").c_str());
  {
    Launch first(dir_.path() / "first.log");
    ASSERT_TRUE(first.wait_for_line("daemon listening", 30s)) << first.log();
    EXPECT_TRUE(window_on_screen("Welcome to Zoplin", 10s));
    EXPECT_EQ(first.process().stop(20s), 0) << first.log();
  }
  {
    auto db = db::open_database(dir_.path() / "data" / "com.zoplin.app" / "zoplin.db");
    ASSERT_TRUE(db) << db.error();
    ASSERT_TRUE(
        (*db)->conn()->exec("UPDATE settings SET value = 'true' WHERE key = 'onboarding_done'"));
  }
  Launch second(dir_.path() / "second.log");
  ASSERT_TRUE(second.wait_for_line("daemon listening", 30s)) << second.log();
  EXPECT_FALSE(window_on_screen("Welcome to Zoplin", 1500ms));
  EXPECT_EQ(second.process().stop(20s), 0) << second.log();
}

// The X server dies under the running program (as XWayland does with its session): one line of
// the program's log says so, and it ends.
TEST_F(Binary, ALostDisplayIsOneLineBeforeTheExit) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  // Xvfb picks a free display and writes its number to descriptor 3.
  test::Background server(
      {"Xvfb", "-displayfd", "3", "-screen", "0", "1280x800x24", "-nolisten", "tcp"}, fds[1]);
  ::close(fds[1]);
  std::string number;
  char c = 0;
  while (::read(fds[0], &c, 1) == 1 && c != '\n') number.push_back(c);
  ::close(fds[0]);
  ASSERT_FALSE(number.empty()) << "Xvfb did not start";
  const std::string display = ":" + number;
  test::ScopedEnv on("DISPLAY", display.c_str());
  Launch program(dir_.path() / "program.log");
  ASSERT_TRUE(program.wait_for_line("daemon listening", 30s)) << program.log();
  server.stop();
  EXPECT_EQ(program.process().wait_exit(20s), 1) << program.log();
  const std::string line = "display connection lost (" + display + "); exiting";
  const auto log = program.log();
  const auto first = log.find(line);
  EXPECT_NE(first, std::string::npos) << log;
  EXPECT_EQ(log.find(line, first + 1), std::string::npos) << log;
}

TEST_F(Binary, WithoutADisplayItSaysItNeedsAGraphicalSessionInOneLine) {
  util::RunOptions options;
  options.timeout = 20s;
  auto run =
      util::run_process({"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", ZOPLIN_BINARY}, options);
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(run->exit_code, 101);
  EXPECT_THAT(run->err, HasSubstr("error while building Zoplin: cannot open display"));
  EXPECT_THAT(run->err, HasSubstr("needs a graphical session"));
  EXPECT_THAT(run->err, HasSubstr("--headless"));
  EXPECT_EQ(std::count(run->err.begin(), run->err.end(), '\n'), 1) << run->err;
}

// The start-up failure dialog on screen, found by its title: its window id, or "" when it did not
// come within `patience`.
std::string failure_dialog(std::chrono::milliseconds patience) {
  util::RunOptions options;
  options.timeout = 5s;
  auto until = std::chrono::steady_clock::now() + patience;
  do {
    auto found = util::run_process(
        {"xdotool", "search", "--onlyvisible", "--name", "^Zoplin could not start$"}, options);
    if (found && found->success() && !found->out.empty())
      return found->out.substr(0, found->out.find('\n'));
    std::this_thread::sleep_for(100ms);
  } while (std::chrono::steady_clock::now() < until);
  return "";
}

// Gives the window the focus and types `keys` into it, as a user pressing a button's mnemonic.
bool press(const std::string& window, const std::string& keys) {
  auto out = util::run_process({"xdotool", "windowactivate", "--sync", window, "key", keys});
  return out && out->success();
}

class BrokenStore : public Binary {
 protected:
  void SetUp() override {
    Binary::SetUp();
    if (IsSkipped()) return;
    fs::create_directories(store_.parent_path());
    test::write_file(store_, garbage_);
  }
  std::vector<fs::path> kept() const {
    std::vector<fs::path> found;
    for (const auto& e : fs::directory_iterator(store_.parent_path()))
      if (e.path().filename().string().starts_with("zoplin.db.broken-")) found.push_back(e.path());
    return found;
  }

  test::ScopedEnv data_{"XDG_DATA_HOME", (dir_.path() / "data").c_str()};
  fs::path store_ = dir_.path() / "data" / "com.zoplin.app" / "zoplin.db";
  std::string garbage_ = std::string(4096, 'x');
};

TEST_F(BrokenStore, TheFailureIsShownAndQuittingEndsWithOneLeavingTheStoreAlone) {
  Launch run(dir_.path() / "run.log");
  const std::string dialog = failure_dialog(30s);
  ASSERT_FALSE(dialog.empty()) << "no dialog; " << run.log();
  EXPECT_THAT(run.log(), HasSubstr("file is not a database"));
  EXPECT_TRUE(run.process().running()) << "it ended before the user answered";
  ASSERT_TRUE(press(dialog, "alt+q"));
  EXPECT_EQ(run.process().wait_exit(20s), 1) << run.log();
  EXPECT_EQ(test::read_file(store_), garbage_);
  EXPECT_THAT(kept(), ::testing::IsEmpty());
}

TEST_F(BrokenStore, MovedAsideItIsKeptAndTheProgramStartsWithANewStore) {
  Launch run(dir_.path() / "run.log");
  const std::string dialog = failure_dialog(30s);
  ASSERT_FALSE(dialog.empty()) << "no dialog; " << run.log();
  ASSERT_TRUE(press(dialog, "alt+m"));
  ASSERT_TRUE(run.wait_for_line("daemon listening", 30s)) << run.log();
  auto kept_files = kept();
  ASSERT_EQ(kept_files.size(), 1u);
  EXPECT_EQ(test::read_file(kept_files.front()), garbage_) << "the old store was not kept whole";
  EXPECT_EQ(run.process().stop(20s), 0) << run.log();
  auto reopened = db::open_database(store_);
  EXPECT_TRUE(reopened) << "no new store: " << (reopened ? "" : reopened.error());
}

}  // namespace
}  // namespace zoplin
