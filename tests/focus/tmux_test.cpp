// The tmux pane reference: parsing it and revealing the pane through tmux.
#include "focus/tmux.hpp"

#include <stdlib.h>
#include <sys/stat.h>

#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/test_env.hpp"

namespace zoplin::focus::tmux {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Checks how a socket and pane pair is parsed, then how reveal walks through tmux to the pid of a
// client. The reveal tests run shell scripts in place of tmux and ps: a test first writes the
// answers as files, then calls reveal, then compares the log of command lines with the expected
// sequence. The scripts find those files through FAKE_DIR, and the code finds the scripts through
// PATH, so both are set before each test and undone after it. A command with no answer file fails,
// which is how the tests make a step go wrong.
TEST(TmuxParse, AcceptsAnAbsoluteSocketAndAPercentPane) {
  struct Case {
    std::optional<std::string> socket, pane;
    bool ok;
  };
  // The slash and 255 letters make 256 bytes, the longest socket path that is accepted.
  const std::string at_limit = "/" + std::string(255, 's');
  // The path with a NUL inside is built with its length, 8 bytes. Without the length the string
  // would stop at the NUL and become the valid "/tmp/s".
  const Case cases[] = {
      {"/tmp/tmux-1000/default", "%3", true},
      {" /tmp/tmux-1000/default\n", "\t%12 ", true},
      {"\u00a0/tmp/s\u3000", "\u2003%0", true},  // Unicode white space around the values
      {at_limit, "%1", true},
      {at_limit + "s", "%1", false},  // 257 bytes
      {"tmp/s", "%1", false},
      {"", "%1", false},
      {"   ", "%1", false},
      {std::string("/tmp/s\0x", 8), "%1", false},
      {"/tmp/s", "%", false},
      {"/tmp/s", "3", false},
      {"/tmp/s", "%a", false},
      {"/tmp/s", "%-1", false},
      {"/tmp/s", "%1 2", false},
      {"/tmp/s", "%\u0663", false},  // an Arabic-Indic digit is not an ASCII digit
      {std::nullopt, "%1", false},
      {"/tmp/s", std::nullopt, false},
  };
  for (const auto& c : cases) {
    auto got = parse(c.socket, c.pane);
    EXPECT_EQ(got.has_value(), c.ok)
        << c.socket.value_or("<none>") << " " << c.pane.value_or("<none>");
  }
  EXPECT_EQ(parse(" /tmp/s ", " %7 "), (TmuxRef{"/tmp/s", "%7"}));
  EXPECT_EQ(parse("\u00a0/tmp/s\u3000", "\u2003%0")->socket, "/tmp/s");
}

// Fake tmux and ps first on PATH. Each writes its arguments, one "[arg]" each, as a line of
// `calls`. tmux answers a command with the file out.<key> (key: the subcommand and the last
// argument, other characters as "_"), fails without one, and hangs when sleep.<key> exists.
class TmuxReveal : public ::testing::Test {
 protected:
  void SetUp() override {
    old_path_ = std::getenv("PATH");
    auto bin = dir_.path() / "bin";
    // The arguments start with -S and the socket, so the subcommand is $3. The call is logged
    // before the sleep, so a call that hangs still shows up in the log. With exec the sleep takes
    // the place of the shell, so killing the process ends the sleep too.
    script(bin / "tmux", R"(#!/bin/sh
{ printf tmux; for a in "$@"; do printf ' [%s]' "$a"; done; echo; } >> "$FAKE_DIR/calls"
for last; do :; done
key=$(printf '%s %s' "$3" "$last" | tr -c 'A-Za-z0-9_-' '_')
[ -e "$FAKE_DIR/sleep.$key" ] && exec sleep 30
[ -e "$FAKE_DIR/out.$key" ] || exit 1
cat "$FAKE_DIR/out.$key"
)");
    // Exits with 1 even after printing a pid, so the tests that get a pid from it also show that
    // the exit status of ps does not matter.
    script(bin / "ps", R"(#!/bin/sh
{ printf ps; for a in "$@"; do printf ' [%s]' "$a"; done; echo; } >> "$FAKE_DIR/calls"
[ -e "$FAKE_DIR/ps.out" ] && cat "$FAKE_DIR/ps.out"
exit 1
)");
    ::setenv("FAKE_DIR", dir_.path().c_str(), 1);
    ::setenv("PATH", (bin.string() + ":" + old_path_).c_str(), 1);
  }
  void TearDown() override {
    ::setenv("PATH", old_path_.c_str(), 1);
    ::unsetenv("FAKE_DIR");
  }

  static void script(const std::filesystem::path& path, const std::string& text) {
    test::write_file(path, text);
    ::chmod(path.c_str(), 0755);
  }

  // What tmux answers to `sub ... last`.
  void answer(const std::string& sub, const std::string& last, const std::string& out) {
    test::write_file(dir_.path() / ("out." + key(sub, last)), out);
  }
  // Only the existence of the file counts, and it is looked at before any answer file, so a hang
  // wins over an answer.
  void hang(const std::string& sub, const std::string& last) {
    test::write_file(dir_.path() / ("sleep." + key(sub, last)), "");
  }
  void ps_prints(const std::string& out) { test::write_file(dir_.path() / "ps.out", out); }

  std::vector<std::string> calls() const {
    std::vector<std::string> out;
    std::istringstream in(test::read_file(dir_.path() / "calls"));
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }

  // A session "work" in window @2 with the pane %3.
  void a_session() {
    // Only the two queries get an answer. The select and switch commands have none and exit with
    // 1, and reveal is expected to carry on past them.
    answer("display", "#{session_name}", "work\n");
    answer("display", "#{window_id}", "@2\n");
  }

  // Must give the same result as the tr call in the tmux script, or the answers are not found. For
  // example "display" and "#{session_name}" give "display___session_name_".
  static std::string key(const std::string& sub, const std::string& last) {
    std::string k = sub + " " + last;
    for (char& c : k)
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-') c = '_';
    return k;
  }

  // The blank in the socket path shows that it travels as one argument: the log would read
  // [/tmp/my] [sock] if it were split.
  const TmuxRef ref_{"/tmp/my sock", "%3"};
  test::TempDir dir_;
  std::string old_path_;
};

const char* kSession = "tmux [-S] [/tmp/my sock] [display] [-p] [-t] [%3] [#{session_name}]";
const char* kWindow = "tmux [-S] [/tmp/my sock] [display] [-p] [-t] [%3] [#{window_id}]";
const char* kSelectPane = "tmux [-S] [/tmp/my sock] [select-pane] [-t] [%3]";
const char* kSelectWindow = "tmux [-S] [/tmp/my sock] [select-window] [-t] [@2]";
const char* kSwitch = "tmux [-S] [/tmp/my sock] [switch-client] [-t] [work]";
const char* kPids = "tmux [-S] [/tmp/my sock] [list-clients] [-t] [work] [-F] [#{client_pid}]";
const char* kTtys = "tmux [-S] [/tmp/my sock] [list-clients] [-t] [work] [-F] [#{client_tty}]";

TEST_F(TmuxReveal, SelectsThePaneAndAnswersTheFirstClientPid) {
  a_session();
  // The plus sign and the carriage return are tolerated, and the second client is ignored.
  answer("list-clients", "#{client_pid}", "+4242\r\n5151\n");
  EXPECT_EQ(reveal(ref_), 4242u);
  EXPECT_THAT(calls(), ElementsAre(kSession, kWindow, kSelectPane, kSelectWindow, kSwitch, kPids));
}

TEST_F(TmuxReveal, WithoutASessionNothingElseRuns) {
  EXPECT_EQ(reveal(ref_), std::nullopt);  // the session query fails
  // The blank is trimmed away, so a query that succeeds still counts as having no session.
  answer("display", "#{session_name}", " \n");
  EXPECT_EQ(reveal(ref_), std::nullopt);  // an empty session name
  EXPECT_THAT(calls(), ElementsAre(kSession, kSession));
}

// Only select-window depends on the window id, so it is the one command left out.
TEST_F(TmuxReveal, WithoutAWindowTheSwitchAndTheLookupStillRun) {
  answer("display", "#{session_name}", "work\n");
  answer("list-clients", "#{client_pid}", "77\n");
  EXPECT_EQ(reveal(ref_), 77u);
  EXPECT_THAT(calls(), ElementsAre(kSession, kWindow, kSelectPane, kSwitch, kPids));
}

TEST_F(TmuxReveal, FallsBackToTheClientTerminalAndPs) {
  a_session();
  // The first line is no pid, and the 12 below it is not taken instead: the lookup moves on to the
  // terminals.
  answer("list-clients", "#{client_pid}", "not-a-pid\n12\n");
  answer("list-clients", "#{client_tty}", "/dev/pts/3\n/dev/pts/4\n");
  // Here lines that hold no pid are passed over: the heading and the blank line are skipped and
  // 31337 is the first number.
  ps_prints("  PID\n\n  31337\n 4\n");
  EXPECT_EQ(reveal(ref_), 31337u);
  EXPECT_THAT(calls(), ElementsAre(kSession, kWindow, kSelectPane, kSelectWindow, kSwitch, kPids,
                                   kTtys, "ps [-t] [pts/3] [-o] [pid=]"));
}

TEST_F(TmuxReveal, OnlyPlainTerminalNamesReachPs) {
  struct Case {
    std::string tty;
    std::optional<std::string> ps_name;  // nothing: ps must not run
  };
  const Case cases[] = {
      {"/dev/ttys003", "ttys003"},   {"pts/12", "pts/12"},      {"/dev/pts/3", "pts/3"},
      {"/dev/tty-1", std::nullopt},  {"/dev/", std::nullopt},   {"/dev/pts/", std::nullopt},
      {"/dev/pts/3a", std::nullopt}, {"pts/3/4", std::nullopt}, {"../pts/3", std::nullopt},
      {"-t", std::nullopt},          {"", std::nullopt},
  };
  a_session();
  // ps would answer 9 for whatever terminal it is given, so an empty result must come from the
  // name being refused.
  ps_prints("9\n");
  for (const auto& c : cases) {
    // Clears the log, so that its last line cannot be left over from the case before.
    std::filesystem::remove(dir_.path() / "calls");
    answer("list-clients", "#{client_tty}", c.tty + "\n");
    auto pid = reveal(ref_);
    auto last = calls().back();
    if (c.ps_name) {
      EXPECT_EQ(pid, 9u) << c.tty;
      EXPECT_EQ(last, "ps [-t] [" + *c.ps_name + "] [-o] [pid=]");
    } else {
      EXPECT_EQ(pid, std::nullopt) << c.tty;
      EXPECT_EQ(last, kTtys) << c.tty;
    }
  }
}

TEST_F(TmuxReveal, NoClientOrNoPidIsNothing) {
  a_session();
  EXPECT_EQ(reveal(ref_), std::nullopt);  // both client lists fail
  answer("list-clients", "#{client_tty}", "/dev/pts/3\n");
  ps_prints("  PID\n");
  EXPECT_EQ(reveal(ref_), std::nullopt);
  // This is 2^32, one more than a 32-bit pid can hold; cut to 32 bits it would become 0.
  ps_prints("4294967296\n");  // beyond 32 bits
  EXPECT_EQ(reveal(ref_), std::nullopt);
}

TEST_F(TmuxReveal, AHangingTmuxIsKilledAfterTheTimeOut) {
  hang("display", "#{session_name}");
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(reveal(ref_, 300ms), std::nullopt);
  // The bound lies far above the 300 ms limit to allow for a slow machine, and far below the 30 s
  // that the fake tmux sleeps.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  EXPECT_THAT(calls(), ElementsAre(kSession));
}

TEST_F(TmuxReveal, TmuxOutTrimsTheOutputAndFailsOnAnErrorStatus) {
  answer("display", "#{session_name}", "\n  work  \n\n");
  EXPECT_EQ(tmux_out("/tmp/s", {"display", "#{session_name}"}), "work");
  answer("display", "#{pane_id}", "");
  // A command that succeeds and prints nothing gives an empty string, which is not the same as the
  // nullopt of a failed one.
  EXPECT_EQ(tmux_out("/tmp/s", {"display", "#{pane_id}"}), "");
  EXPECT_EQ(tmux_out("/tmp/s", {"kill-server"}), std::nullopt);

  ::setenv("PATH", (dir_.path() / "empty").c_str(), 1);
  // The directory "empty" is never created, so no tmux can be found at all. That counts as a
  // failed command, not as an error of its own.
  EXPECT_EQ(tmux_out("/tmp/s", {"display", "#{session_name}"}), std::nullopt);
  EXPECT_EQ(reveal(ref_), std::nullopt);
}

}  // namespace
}  // namespace zoplin::focus::tmux
