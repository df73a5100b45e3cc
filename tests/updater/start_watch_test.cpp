// The watcher over a new version's first start: how a watched process ended, read from /proc; a
// run that ends before it is up rolled back and the replaced version started with the run's
// arguments; a run that comes up, or outlasts the watch, left alone; and a spawn that leaves a
// process of its own, holding nothing of the spawning run.
#include "updater/start_watch.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include <gmock/gmock.h>

#include "support/update_kit.hpp"
#include "updater/trial.hpp"
#include "util/unique_fd.hpp"

namespace zoplin::updater::start_watch {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A child that ends as `how` says and is left unreaped (a zombie) until the object goes.
class EndedChild {
 public:
  explicit EndedChild(int how) {
    pid_ = ::fork();
    if (pid_ == 0) {
      if (how < 0) ::raise(-how);
      ::_exit(how);
    }
    // Until the child is a zombie.
    siginfo_t info{};
    ::waitid(P_PID, pid_, &info, WEXITED | WNOWAIT);
  }
  ~EndedChild() { ::waitpid(pid_, nullptr, 0); }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = 0;
};

TEST(StartWatch, HowAProcessEndedIsReadFromProc) {
  EXPECT_EQ(ended(::getpid()), std::nullopt);
  struct Case {
    int how;
    const char* said;
  } cases[] = {
      {1, "it exited with status 1 before it was up"},
      {-SIGABRT, "it was killed by signal 6 (ABRT) before it was up"},
      {-SIGKILL, "it was killed by signal 9 (KILL) before it was up"},
      {0, "it ended before it was up"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.said);
    EndedChild child(c.how);
    EXPECT_EQ(ended(child.pid()), c.said);
  }
  pid_t reaped = ::fork();
  if (reaped == 0) ::_exit(0);
  ::waitpid(reaped, nullptr, 0);
  EXPECT_EQ(ended(reaped), "it ended before it was up");
}

TEST(StartWatch, TheCommandLineReadsBack) {
  Watch watch{1234, "/home/u/.local/opt/zoplin", "0.2.0", {"--headless", "-- x"}};
  auto line = command_line("/old/zoplin", watch);
  EXPECT_EQ(line[0], "/old/zoplin");
  std::vector<const char*> argv;
  for (auto& a : line) argv.push_back(a.c_str());
  auto back = parse(static_cast<int>(argv.size()), argv.data());
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->pid, 1234);
  EXPECT_EQ(back->root, watch.root);
  EXPECT_EQ(back->version, "0.2.0");
  EXPECT_EQ(back->args, watch.args);
  const char* bad[] = {"zoplin", kFlag, "12x", "/r", "0.2.0", "--"};
  EXPECT_FALSE(parse(6, bad));
}

struct OnTrial {
  test::TempDir dir;
  fs::path root = dir.path() / "zoplin";
  std::vector<std::pair<fs::path, std::vector<std::string>>> execs;
  int sleeps = 0;
  Seams seams;

  OnTrial() {
    test::make_install(root, "0.1.0");
    test::make_install(root, "0.2.0");
    EXPECT_TRUE(trial::begin(root, "0.2.0", "0.1.0"));
    seams.sleep = [this](std::chrono::milliseconds) { ++sleeps; };
    seams.exec = [this](const fs::path& p, const std::vector<std::string>& args) -> Result<void> {
      execs.emplace_back(p, args);
      return ok();
    };
  }
  Watch watch(pid_t pid) { return {pid, root, "0.2.0", {"--headless"}}; }
};

TEST(StartWatch, ARunThatEndsBeforeItIsUpIsRolledBackAndTheOldVersionStarted) {
  OnTrial t;
  EndedChild child(1);
  EXPECT_EQ(run(t.watch(child.pid()), t.seams), 0);
  EXPECT_EQ(fs::read_symlink(t.root / "current"), fs::path("versions/0.1.0"));
  EXPECT_EQ(trial::last_failure(t.root),
            "0.2.0 rolled back to 0.1.0: it exited with status 1 before it was up");
  ASSERT_EQ(t.execs.size(), 1u);
  EXPECT_EQ(t.execs[0].first, t.root / "current" / "bin" / "zoplin");
  EXPECT_EQ(t.execs[0].second, std::vector<std::string>{"--headless"});
}

TEST(StartWatch, ARunThatComesUpOrOutlastsTheWatchIsLeftAlone) {
  {
    SCOPED_TRACE("up");
    OnTrial t;
    // The run comes up (its trial ends) and ends later.
    t.seams.sleep = [&](std::chrono::milliseconds) { trial::confirm(t.root, "0.2.0"); };
    EXPECT_EQ(run(t.watch(::getpid()), t.seams), 0);
    EXPECT_TRUE(t.execs.empty());
    EXPECT_EQ(fs::read_symlink(t.root / "current"), fs::path("versions/0.2.0"));
  }
  {
    SCOPED_TRACE("outlasts");
    OnTrial t;
    t.seams.limit = 50ms;
    t.seams.sleep = [](std::chrono::milliseconds) { std::this_thread::sleep_for(10ms); };
    EXPECT_EQ(run(t.watch(::getpid()), t.seams), 0);
    EXPECT_TRUE(t.execs.empty());
    EXPECT_EQ(fs::read_symlink(t.root / "current"), fs::path("versions/0.2.0"));
    EXPECT_TRUE(trial::read(t.root)->on_trial());
  }
}

TEST(StartWatch, SpawnLeavesAWatcherOfItsOwnHoldingNothingOfTheRun) {
  test::TempDir dir;
  const auto out = dir.path() / "out";
  const auto watcher = dir.path() / "zoplin";
  // Says its arguments and parent, then lingers as a watcher would.
  std::ofstream(watcher) << "#!/bin/sh\necho \"$*\" > " << out.string() << ".tmp\n"
                         << "grep -o '^PPid:.*' /proc/$$/status >> " << out.string() << ".tmp\n"
                         << "mv " << out.string() << ".tmp " << out.string() << "\nsleep 1\n";
  fs::permissions(watcher, fs::perms(0755));
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  util::UniqueFd read_end(fds[0]);
  util::UniqueFd write_end(fds[1]);

  auto r = spawn(watcher, {4321, "/r", "0.2.0", {"--headless"}});
  ASSERT_TRUE(r) << r.error();
  // The watcher has no copy of the run's close-on-exec pipe: with ours closed it reads as ended.
  write_end.reset();
  char byte = 0;
  EXPECT_EQ(::read(read_end.get(), &byte, 1), 0);
  for (int i = 0; i < 100 && !fs::exists(out); ++i) std::this_thread::sleep_for(50ms);
  const auto said = test::read_file(out);
  EXPECT_THAT(said, ::testing::StartsWith(std::string(kFlag) + " 4321 /r 0.2.0 -- --headless\n"));
  EXPECT_THAT(said, ::testing::Not(::testing::HasSubstr("\t" + std::to_string(::getpid()) + "\n")));
}

}  // namespace
}  // namespace zoplin::updater::start_watch
