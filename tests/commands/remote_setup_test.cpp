// The remote set-up text: its fixed lines, the guards on the script and token it carries, and a
// real run of it with sh into a temporary home, as a user would paste it over SSH.
#include "commands/remote_setup.hpp"

#include <sys/stat.h>

#include <gmock/gmock.h>

#include "daemon/token.hpp"
#include "hooks/scripts.hpp"
#include "support/fake_app.hpp"
#include "util/json.hpp"
#include "util/process.hpp"

namespace zoplin::commands {
namespace {

namespace fs = std::filesystem;
using test::mode_of;
using ::testing::HasSubstr;

// Checks the set-up text on two levels: the plain tests compare the built string line by line and
// try input it must refuse, while the RemoteSetupRun tests feed the text to a real sh and read
// back the files it leaves. That fixture sets HOME to a directory of its own, so the ~ paths in
// the text land there and not in the home of whoever runs the tests. The token here is one that
// the text builder accepts.
const std::string kToken(48, 'a');

// Splits at each line feed and keeps empty pieces, so "a\nb\n" gives "a", "b" and "". The final
// empty piece is how the tests see that a text ends with a line feed.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    auto nl = text.find('\n', start);
    // On the last piece nl is npos; npos - start is still at least the length that is left, and
    // substr stops at the end of the text.
    out.push_back(text.substr(start, nl - start));
    if (nl == std::string::npos) return out;
    start = nl + 1;
  }
}

class RemoteSetupRun : public ::testing::Test {
 protected:
  // Runs the text with sh under the temporary home; its standard output.
  std::string run(const std::string& text) {
    util::RunOptions options;
    // With no script argument sh reads its commands from standard input, here-documents included,
    // much as a terminal would after a paste.
    options.input = text;
    options.timeout = std::chrono::seconds(30);
    auto out = util::run_process({"sh"}, options);
    // A run that never started has only out.error(), one that failed has its standard error.
    // EXPECT is used since ASSERT cannot return from a function with a result.
    EXPECT_TRUE(out && out->success()) << (out ? out->err : out.error());
    return out ? out->out : "";
  }
  // The commands of our hooks on each of the three events, in file order.
  std::vector<std::string> commands(const std::string& event) {
    // Settings that do not parse give an empty list, the same as an event with no hooks, so
    // callers compare against the exact list they expect.
    auto doc = util::jsonx::parse(test::read_file(home_ / ".claude" / "settings.json"));
    std::vector<std::string> out;
    if (!doc) return out;
    for (const auto& entry : (*doc)["hooks"][event])
      for (const auto& hook : entry["hooks"]) out.push_back(hook.value("command", ""));
    return out;
  }

  // The order of these members matters: home_ is built from dir_ and env_ from home_, and app_
  // comes last so that it is built with HOME already set.
  test::TempDir dir_;
  fs::path home_ = dir_.path() / "remote-home";
  test::ScopedEnv env_{"HOME", home_.c_str()};
  test::FakeApp app_;
};

TEST(RemoteSetupText, HoldsTheFixedLinesTheScriptAndTheToken) {
  auto text = remote_setup_text(kToken, "#!/bin/sh\necho hi\n");
  ASSERT_TRUE(text) << text.error();
  auto lines = lines_of(*text);
  EXPECT_EQ(lines.front(),
            "# Zoplin remote setup - paste this on the machine where you run Claude Code.");
  EXPECT_EQ(lines[1],
            "# 1) SSH config on this computer (~/.ssh/config), so the remote can reach "
            "Zoplin:");
  EXPECT_EQ(lines[3], "#        RemoteForward 4242 127.0.0.1:4242");
  // The quotes round the delimiter keep the shell from expanding anything in the script, so its $
  // and backquotes reach the file as written. The two script lines fill 8 and 9, which puts the
  // closing delimiter at 10.
  EXPECT_EQ(lines[7], "mkdir -p ~/.zoplin && cat > ~/.zoplin/zoplin-hook.sh <<'ZOPLIN_HOOK_EOF'");
  EXPECT_EQ(lines[8], "#!/bin/sh");
  EXPECT_EQ(lines[9], "echo hi");
  EXPECT_EQ(lines[10], "ZOPLIN_HOOK_EOF");
  EXPECT_EQ(lines[11], "chmod 755 ~/.zoplin/zoplin-hook.sh");
  // printf '%s' adds no line feed, so the file holds the token's exact bytes. The token stands
  // between single quotes, which is why its characters are checked before the text is built.
  EXPECT_EQ(lines[12], "printf '%s' '" + kToken +
                           "' > ~/.zoplin/daemon_token && chmod 600 ~/.zoplin/daemon_token");
  EXPECT_EQ(lines[lines.size() - 2], "ZOPLIN_CFG_EOF");
  EXPECT_EQ(lines.back(), "");  // the text ends with a line feed
}

TEST(RemoteSetupText, RefusesWhatWouldBreakTheHereDocument) {
  struct Case {
    std::string token, script, error;
  };
  // The third token would close the quotes round it and run the rest as a command. In the first
  // script case the delimiter line would end the here-document early, and sh would run the line
  // after it. A carriage return after the delimiter, or no line feed at all, is refused too.
  const Case cases[] = {
      {"", "#!/bin/sh\n", "daemon token not ready"},
      {"ABC", "#!/bin/sh\n", "daemon token not ready"},
      {"ab' ; rm -rf ~ ; '", "#!/bin/sh\n", "daemon token not ready"},
      {kToken, "#!/bin/sh\nZOPLIN_HOOK_EOF\nrm -rf ~\n",
       "hook script holds the line ZOPLIN_HOOK_EOF"},
      {kToken, "#!/bin/sh\nZOPLIN_HOOK_EOF\r\n", "hook script holds the line ZOPLIN_HOOK_EOF"},
      {kToken, "ZOPLIN_HOOK_EOF", "hook script holds the line ZOPLIN_HOOK_EOF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.token + " | " + c.script);
    auto text = remote_setup_text(c.token, c.script);
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error(), c.error);
  }
  // The delimiter inside a longer line does not end the here-document.
  EXPECT_TRUE(remote_setup_text(kToken, "echo ZOPLIN_HOOK_EOF\n"));
}

TEST_F(RemoteSetupRun, InstallsTheBundledHookTheTokenAndTheThreeHooks) {
  // get_remote_setup takes the stored token, not an argument, so one must exist; whichever is
  // stored is the one compared below.
  if (daemon::auth::token().empty()) daemon::auth::set_token(kToken);
  const std::string token(daemon::auth::token());
  // Claude Code already has settings of its own and another tool's hook on Stop.
  const std::string before =
      R"({"model": "opus", "hooks": {"Stop": [{"hooks": [{"type": "command", "command": "other"}]}]}})";
  // The one-line layout matters: the backup is compared with this text byte by byte.
  test::write_file(home_ / ".claude" / "settings.json", before);
  ::chmod((home_ / ".claude" / "settings.json").c_str(), 0640);

  auto text = get_remote_setup(app_.app());
  ASSERT_TRUE(text) << text.error();
  EXPECT_THAT(run(*text), HasSubstr("zoplin: hooks installed in"));

  auto bundled = hooks::bundled_hook_script(app_.app());
  ASSERT_TRUE(bundled);
  EXPECT_EQ(test::read_file(home_ / ".zoplin" / "zoplin-hook.sh"), *bundled);
  EXPECT_EQ(mode_of(home_ / ".zoplin" / "zoplin-hook.sh"), 0755U);
  EXPECT_EQ(test::read_file(home_ / ".zoplin" / "daemon_token"), token);
  EXPECT_EQ(mode_of(home_ / ".zoplin" / "daemon_token"), 0600U);
  EXPECT_EQ(test::read_file(home_ / ".claude" / "settings.json.bak"), before);
  // The file was given 0640 beforehand, so a rewrite that took a default mode would show here.
  EXPECT_EQ(mode_of(home_ / ".claude" / "settings.json"), 0640U);
  const std::string ours = "ZOPLIN_REMOTE=1 ~/.zoplin/zoplin-hook.sh ";
  EXPECT_EQ(commands("UserPromptSubmit"), std::vector<std::string>{ours + "wait/start"});
  // Our hook goes after the one already there, so the order is part of the check.
  EXPECT_EQ(commands("Stop"), (std::vector<std::string>{"other", ours + "wait/end"}));
  EXPECT_EQ(commands("Notification"), std::vector<std::string>{ours + "agent/blocked"});

  // Pasted again: ours replaced, not doubled; the other tool's hook and the user's model stay.
  run(*text);
  EXPECT_EQ(commands("Stop"), (std::vector<std::string>{"other", ours + "wait/end"}));
  EXPECT_THAT(test::read_file(home_ / ".claude" / "settings.json"), HasSubstr("\"opus\""));
}

// Without an added line feed the last line would read "exit 0ZOPLIN_HOOK_EOF", which closes
// nothing, and the here-document would swallow the token step. The builder therefore adds one, and
// the installed file ends with it.
TEST_F(RemoteSetupRun, AScriptWithoutAFinalLineFeedStillClosesItsHereDocument) {
  auto text = remote_setup_text(kToken, "#!/bin/sh\nexit 0");
  ASSERT_TRUE(text);
  run(*text);
  EXPECT_EQ(test::read_file(home_ / ".zoplin" / "zoplin-hook.sh"), "#!/bin/sh\nexit 0\n");
  EXPECT_EQ(test::read_file(home_ / ".zoplin" / "daemon_token"), kToken);
  // No settings file existed before this run, so the text also has to create one.
  EXPECT_EQ(commands("Stop").size(), 1U);
}

TEST_F(RemoteSetupRun, MalformedSettingsAreLeftAsTheyWere) {
  test::write_file(home_ / ".claude" / "settings.json", "{ not json");
  auto text = remote_setup_text(kToken, "#!/bin/sh\n");
  ASSERT_TRUE(text);
  util::RunOptions options;
  options.input = *text;
  // run() expects success, so this test starts sh itself to look at the failing exit.
  auto out = util::run_process({"sh"}, options);
  ASSERT_TRUE(out);
  EXPECT_FALSE(out->success());
  EXPECT_EQ(test::read_file(home_ / ".claude" / "settings.json"), "{ not json");
  EXPECT_FALSE(fs::exists(home_ / ".claude" / "settings.json.bak"));
  // No temporary file is left beside it.
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(home_ / ".claude")) ++entries;
  // The one entry is settings.json itself.
  EXPECT_EQ(entries, 1U);
}

}  // namespace
}  // namespace zoplin::commands
