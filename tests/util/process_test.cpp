// Child processes: arguments without a shell, status, streams, time-outs.
#include "util/process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "support/test_env.hpp"

namespace zoplin::util {
namespace {

using namespace std::chrono_literals;

// True when this process has no child left, reaped or not.
bool no_children_left() {
  // WNOHANG returns 0 for a child still running, and an unreaped one would give its pid, so only
  // -1 with ECHILD proves that none is left.
  errno = 0;
  return ::waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD;
}

// A failed run is recorded without ending the test and yields an empty RunOutput, so callers can
// read the fields either way.
RunOutput run_ok(const std::vector<std::string>& argv, const RunOptions& options = {}) {
  auto r = run_process(argv, options);
  EXPECT_TRUE(r) << (r ? "" : r.error());
  return r ? *r : RunOutput{};
}

TEST(RunProcess, ArgumentsArriveIntactWithoutAShell) {
  const std::vector<std::string> args = {"two words", "it's",      "\"double\"",  "$HOME",
                                         "*",         "a;b && c",  "back\\slash", "",
                                         "tab\there", "new\nline", "`id`"};
  // printf repeats its format until the arguments run out, so each one lands in its own brackets
  // and an empty one still shows as [].
  std::vector<std::string> argv = {"printf", "[%s]\\n"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string want;
  for (const auto& a : args) want += "[" + a + "]\n";
  EXPECT_EQ(run_ok(argv).out, want);
}

TEST(RunProcess, ReportsTheExitStatusAndTheEndingSignal) {
  struct Case {
    std::vector<std::string> argv;
    int exit_code;
    int signal;
    bool success;
  } cases[] = {
      {{"true"}, 0, 0, true},
      {{"sh", "-c", "exit 3"}, 3, 0, false},
      {{"sh", "-c", "kill -TERM $$"}, -1, SIGTERM, false},
  };
  // A child ended by a signal has no exit status, hence -1. $$ is the shell's own pid, so the
  // shell itself dies instead of reporting another process's end.
  for (const auto& c : cases) {
    auto out = run_ok(c.argv);
    EXPECT_EQ(out.exit_code, c.exit_code) << c.argv.back();
    EXPECT_EQ(out.signal, c.signal) << c.argv.back();
    EXPECT_EQ(out.success(), c.success) << c.argv.back();
  }
  EXPECT_TRUE(no_children_left());
}

TEST(RunProcess, CapturesBothStreamsSeparatelyAsLossyUtf8) {
  // Octal 377 is 0xFF, never valid in UTF-8. 342 202 is E2 82, a three-byte sequence cut short by
  // the end of the stream, which gives one replacement for both bytes.
  auto out = run_ok({"sh", "-c", "printf 'ok\\377\\n'; printf 'bad\\342\\202' >&2"});
  EXPECT_EQ(out.out, "ok\xEF\xBF\xBD\n");
  EXPECT_EQ(out.err, "bad\xEF\xBF\xBD");
}

TEST(RunProcess, FindsBareNamesInPathAndRunsPathsAsGiven) {
  EXPECT_EQ(run_ok({"echo", "hi"}).out, "hi\n");
  EXPECT_EQ(run_ok({"/bin/echo", "hi"}).out, "hi\n");
}

TEST(RunProcess, ProgramsThatCannotStartAreErrorsNamingThem) {
  test::TempDir dir;
  test::write_file(dir.path() / "not-executable", "#!/bin/sh\n");
  struct Case {
    std::vector<std::string> argv;
    std::string want;
  } cases[] = {
      {{}, "run: no program given"},
      {{""}, "run: no program given"},
      {{"zoplin-no-such-program"}, "zoplin-no-such-program: cannot start: No such file"},
      {{(dir.path() / "not-executable").string()}, "not-executable: cannot start: Permission"},
  };
  for (const auto& c : cases) {
    auto r = run_process(c.argv);
    ASSERT_FALSE(r) << c.want;
    // Matched as a substring, because the temporary directory's path comes before the file name
    // and the system's error text runs on after it.
    EXPECT_NE(r.error().find(c.want), std::string::npos) << r.error();
  }
  EXPECT_TRUE(no_children_left());
}

TEST(RunProcess, FeedsInputAndClosesIt) {
  RunOptions o;
  // Larger than a pipe holds both ways, so writing and reading must interleave.
  o.input = std::string(1 << 20, 'x') + "end";
  // cat ends only at end of file, so this would hang if the input were written but not closed.
  EXPECT_EQ(run_ok({"cat"}, o).out, *o.input);
  EXPECT_EQ(run_ok({"sh", "-c", "cat; echo done"}, RunOptions{.input = "a\n"}).out, "a\ndone\n");
}

TEST(RunProcess, WithoutInputTheChildReadsEndOfFile) {
  EXPECT_EQ(run_ok({"sh", "-c", "cat; echo eof"}).out, "eof\n");
}

TEST(RunProcess, AChildThatIgnoresItsInputDoesNotHurtTheCaller) {
  RunOptions o;
  // More than a pipe holds, so writing is still under way when the child exits unread. The later
  // check covers a SIGPIPE that was blocked and left pending for the caller.
  o.input = std::string(4 << 20, 'x');
  auto out = run_ok({"true"}, o);
  EXPECT_TRUE(out.success());
  sigset_t pending;
  sigpending(&pending);
  EXPECT_FALSE(sigismember(&pending, SIGPIPE));
}

TEST(RunProcess, TimeOutKillsTheWholeProcessGroup) {
  test::TempDir dir;
  auto pid_file = dir.path() / "grandchild";
  RunOptions o;
  o.timeout = 300ms;
  auto start = std::chrono::steady_clock::now();
  // The shell starts a grandchild in its group and waits: both must go.
  auto r =
      run_process({"sh", "-c", "sleep 30 & echo $! > \"$1\"; wait", "sh", pid_file.string()}, o);
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "sh: timed out after 300 ms");
  EXPECT_LT(took, 5s);
  EXPECT_TRUE(no_children_left());

  // Signal 0 also succeeds for a zombie, so the loop reads the state after the ")" in stat as
  // well. An empty read means the process is gone; 100 waits of 10 ms allow about a second.
  auto grandchild = std::stoi(test::read_file(pid_file));
  // Killed: gone, or at most a zombie waiting for the reaper it was handed to.
  for (int i = 0; i < 100 && ::kill(grandchild, 0) == 0; ++i) {
    auto stat = test::read_file("/proc/" + std::to_string(grandchild) + "/stat");
    if (stat.empty() || stat.find(") Z") != std::string::npos) break;
    std::this_thread::sleep_for(10ms);
  }
  auto stat = test::read_file("/proc/" + std::to_string(grandchild) + "/stat");
  EXPECT_TRUE(stat.empty() || stat.find(") Z") != std::string::npos) << stat;
}

TEST(RunProcess, TimeOutHoldsWhenTheChildClosesItsOutputAndLingers) {
  RunOptions o;
  o.timeout = 200ms;
  // The redirection closes both pipes at once while the shell lives on, so end of file on the
  // streams must not end the watch on the time limit.
  auto r = run_process({"sh", "-c", "exec >/dev/null 2>&1; sleep 30"}, o);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "sh: timed out after 200 ms");
  EXPECT_TRUE(no_children_left());
}

TEST(RunProcess, OutputLimitIsExactAndKillsPastIt) {
  RunOptions o;
  o.max_output = 100'000;
  // Exactly 100000 bytes pass. The commands below go one byte over on each stream in turn, then
  // write without end, where the sleep would outlast a run that stopped only yes.
  EXPECT_EQ(run_ok({"head", "-c", "100000", "/dev/zero"}, o).out.size(), 100'000u);
  for (const char* cmd :
       {"head -c 100001 /dev/zero", "head -c 100001 /dev/zero >&2", "yes; sleep 30"}) {
    auto r = run_process({"sh", "-c", cmd}, o);
    ASSERT_FALSE(r) << cmd;
    EXPECT_EQ(r.error(), "sh: output over 100000 bytes");
  }
  EXPECT_TRUE(no_children_left());
}

TEST(RunProcess, TheChildGetsOnlyTheStandardDescriptors) {
  // A descriptor this process opened without close-on-exec must not leak into the child.
  int leaked = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(leaked, 0);
  // $$ is the pid of the started shell, so the listing shows the descriptors the child was given.
  auto out = run_ok({"sh", "-c", "ls /proc/$$/fd"});
  ::close(leaked);
  EXPECT_EQ(out.out, "0\n1\n2\n");
}

TEST(RunProcess, TheChildLeadsItsOwnProcessGroup) {
  auto out = run_ok({"sh", "-c", "ps -o pgid= -p $$; echo $$"});
  auto nl = out.out.find('\n');
  ASSERT_NE(nl, std::string::npos);
  // stoi skips the blanks ps may pad with. A group id equal to the pid is what makes a process the
  // group's leader.
  EXPECT_EQ(std::stoi(out.out.substr(0, nl)), std::stoi(out.out.substr(nl + 1)));
}

}  // namespace
}  // namespace zoplin::util
