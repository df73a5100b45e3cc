// The agent, onboarding and health commands through the command table: their records, the
// onboarding state's transitions, the generation error rule and the diagnostics report.
#include <fstream>

#include <gmock/gmock.h>

#include "command_fixture.hpp"
#include "commands/health.hpp"
#include "context/build_config.hpp"
#include "daemon/server.hpp"
#include "hooks/claude.hpp"
#include "hooks/scripts.hpp"
#include "updater/trial.hpp"
#include "updater/updater.hpp"

namespace zoplin::commands {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Shares one command fixture and a home directory that starts without any agent's files, so both
// agents begin as not present and each test creates what it needs.
class AgentCommands : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(home_); }
  // Returns "ok " plus JSON or "error " plus text; tests that parse the result cut off the first
  // three characters.
  std::string call(const std::string& name, const json& args = json::object()) {
    return fx_.call(name, args);
  }
  // Builds the row's id from kind, name and time, so events differing in any of these get distinct
  // ids. A failed insert ends only this helper, though it marks the test as failed.
  void event(const std::string& name, const std::string& at,
             const std::optional<std::string>& detail = std::nullopt,
             const std::string& kind = "vocab") {
    auto conn = fx_.db().conn();
    ASSERT_TRUE(conn->execute(
        "INSERT INTO buffer_events (id, usecase, event, detail, created_at) VALUES (?1, ?2, ?3, "
        "?4, ?5)",
        kind + name + at, kind, name, detail, at));
  }
  // The id is fixed, so call it once per test.
  void wait_row() {
    fx_.sql(
        "INSERT INTO waits (id, session_id, source, started_at) VALUES ('w1', 's', "
        "'claude_code', '2026-03-01T10:00:00.000Z')");
  }

  zoplin::test::TempDir root_;
  test::CommandFixture fx_;
  // Must stay below fx_: members are initialised in the order they are declared, and this one asks
  // the fixture for its path.
  fs::path home_ = fx_.fake().home();
};

TEST_F(AgentCommands, OnboardingStateFollowsTheAgentsAndTheDoneFlag) {
  EXPECT_EQ(call("get_onboarding_state"),
            R"(ok {"claude":{"present":false,"connected":false,"taken_by_other":false},)"
            R"("codex":{"present":false,"connected":false,"taken_by_other":false},"done":false})");
  EXPECT_EQ(call("get_hook_status"), R"(ok {"claude":false,"codex":false})");

  // An empty .claude directory is enough for Claude to count as present. For Codex, a notify entry
  // naming another program makes it present but taken, which is different from merely not
  // connected.
  fs::create_directories(home_ / ".claude");
  zoplin::test::write_file(home_ / ".codex" / "config.toml", "notify = [\"other-tool\"]\n");
  EXPECT_EQ(call("set_source_hooks", {{"source", "claude_code"}, {"enabled", true}}), "ok null");
  EXPECT_EQ(call("get_onboarding_state"),
            R"(ok {"claude":{"present":true,"connected":true,"taken_by_other":false},)"
            R"("codex":{"present":true,"connected":false,"taken_by_other":true},"done":false})");
  EXPECT_EQ(call("get_hook_status"), R"(ok {"claude":true,"codex":false})");

  // The string "true" is not the flag.
  fx_.sql("UPDATE settings SET value = '\"true\"' WHERE key = 'onboarding_done'");
  // Settings are stored as JSON text, so the row now holds a quoted string, and only the boolean
  // true counts as done.
  EXPECT_THAT(call("get_onboarding_state"), HasSubstr("\"done\":false}"));

  // Shown first, as otherwise the later check that the window is hidden would pass without the
  // command doing anything.
  platform::fake::windows(fx_.app().platform()).show("onboarding");
  EXPECT_EQ(call("finish_onboarding"), "ok null");
  EXPECT_THAT(call("get_onboarding_state"), HasSubstr("\"done\":true}"));
  EXPECT_FALSE(platform::fake::windows(fx_.app().platform()).is_visible("onboarding"));
  EXPECT_EQ(call("finish_onboarding"), "ok null");  // a second end changes nothing
}

// Finishing updates the existing row and does not create one. When that fails the window stays
// open, so the user is not left with onboarding closed but not recorded as done.
TEST_F(AgentCommands, FinishOnboardingWithoutItsRowFailsAndKeepsTheWindow) {
  fx_.sql("DELETE FROM settings WHERE key = 'onboarding_done'");
  platform::fake::windows(fx_.app().platform()).show("onboarding");
  EXPECT_EQ(call("finish_onboarding"), "error onboarding_done has no row");
  EXPECT_TRUE(platform::fake::windows(fx_.app().platform()).is_visible("onboarding"));
}

TEST_F(AgentCommands, SetSourceHooksChecksItsArguments) {
  // The argument takes the stored name claude_code, although the status records call the same
  // agent "claude". This refusal comes from the command itself; the next one comes from the
  // argument check before it.
  EXPECT_EQ(call("set_source_hooks", {{"source", "claude"}, {"enabled", true}}),
            "error unknown source: claude");
  EXPECT_EQ(call("set_source_hooks", {{"source", "codex"}}),
            "error invalid args `enabled` for command `set_source_hooks`: command "
            "set_source_hooks missing required key enabled");
}

TEST_F(AgentCommands, LaunchAtLoginSwitchesTheEntryThenTheSetting) {
  auto& login = platform::fake::login_launch(fx_.app().platform());
  EXPECT_EQ(call("set_launch_at_login", {{"enabled", true}}), "ok null");
  EXPECT_TRUE(login.is_enabled());
  EXPECT_EQ(fx_.text("SELECT value FROM settings WHERE key = 'launch_at_login'"), "true");
  // With the system entry failing, the setting must keep its old value. Writing the setting first
  // would leave it saying false while the entry still starts the app.
  login.set_failing(true);
  EXPECT_EQ(call("set_launch_at_login", {{"enabled", false}}),
            "error cannot remove the autostart entry");
  EXPECT_EQ(fx_.text("SELECT value FROM settings WHERE key = 'launch_at_login'"), "true");
}

// Every event here is of one kind, so the rows test only how the latest failure compares with the
// latest success.
TEST_F(AgentCommands, GenerationErrorFollowsTheLatestFailureAndSuccess) {
  struct Case {
    std::vector<std::tuple<std::string, std::string, std::optional<std::string>>> events;
    std::string expected;
  };
  // A failure shows only if it is strictly later than the last success: at the same timestamp the
  // success wins. The text is the error member of the detail, or the raw detail if that is not
  // JSON. Without any detail the general sentence appears, but only while nothing has ever
  // succeeded; after an earlier success such a failure yields null.
  const Case cases[] = {
      {{}, "null"},
      {{{"refill_fail", "2026-03-01T10:00:00.000Z",
         R"({"error":"network: Could not resolve host: api.example"})"}},
       R"("network: Could not resolve host: api.example")"},
      {{{"refill_fail", "2026-03-01T10:00:00.000Z", std::nullopt}},
       R"("generation has not succeeded yet")"},
      {{{"refill_fail", "2026-03-01T10:00:00.000Z", "not json"}}, R"("not json")"},
      {{{"refill_fail", "2026-03-01T10:00:00.000Z", R"({"error":"x"})"},
        {"refill_ok", "2026-03-01T10:00:01.000Z", std::nullopt}},
       "null"},
      {{{"refill_ok", "2026-03-01T10:00:00.000Z", std::nullopt},
        {"refill_fail", "2026-03-01T10:00:00.000Z", R"({"error":"same time"})"}},
       "null"},
      {{{"refill_ok", "2026-03-01T10:00:00.000Z", std::nullopt},
        {"refill_fail", "2026-03-01T10:00:01.000Z", R"({"error":"tls handshake"})"}},
       R"("tls handshake")"},
      {{{"refill_ok", "2026-03-01T10:00:00.000Z", std::nullopt},
        {"refill_fail", "2026-03-01T10:00:01.000Z", std::nullopt}},
       "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    // The fixture lives through the whole loop, so events of the previous row would otherwise
    // decide this one.
    fx_.sql("DELETE FROM buffer_events");
    for (const auto& [name, at, detail] : c.events) event(name, at, detail);
    auto health = json::parse(call("get_health").substr(3));
    // Compared as JSON text, which is why expected strings carry their quotes and "null" stands
    // for the null value.
    EXPECT_EQ(health["generation_error"].dump(), c.expected);
  }
}

// Concept refills failing while vocabulary refills succeed: the failure stays in view until a
// concept refill succeeds.
TEST_F(AgentCommands, AFailureOfOneKindStaysVisibleWhileAnotherSucceeds) {
  // A null error stores no detail, which is how the successes are written.
  struct Event {
    const char* name;
    const char* at;
    const char* kind;
    const char* error;
  };
  struct Case {
    const char* name;
    std::vector<Event> events;
    std::string expected;
  };
  // Success and failure are matched kind by kind, and among the kinds still failing the newest
  // failure is shown. In the third row vocab failed at 10:01 and recovered at 10:05, so it drops
  // out and the older concept failure of 10:00 is the one reported.
  const Case cases[] = {
      {"another kind's later success",
       {{"refill_fail", "2026-03-01T10:00:00.000Z", "concept", "not a Zoplin request"},
        {"refill_ok", "2026-03-01T10:05:00.000Z", "vocab", nullptr}},
       R"("not a Zoplin request")"},
      {"the newest of two failing kinds",
       {{"refill_fail", "2026-03-01T10:00:00.000Z", "concept", "not a Zoplin request"},
        {"refill_fail", "2026-03-01T10:01:00.000Z", "news", "offline"},
        {"refill_ok", "2026-03-01T10:05:00.000Z", "vocab", nullptr}},
       R"("offline")"},
      {"the newest recovered, the older still failing",
       {{"refill_fail", "2026-03-01T10:00:00.000Z", "concept", "not a Zoplin request"},
        {"refill_fail", "2026-03-01T10:01:00.000Z", "vocab", "offline"},
        {"refill_ok", "2026-03-01T10:05:00.000Z", "vocab", nullptr}},
       R"("not a Zoplin request")"},
      {"every failing kind recovered",
       {{"refill_fail", "2026-03-01T10:00:00.000Z", "concept", "not a Zoplin request"},
        {"refill_ok", "2026-03-01T10:02:00.000Z", "concept", nullptr},
        {"refill_ok", "2026-03-01T10:05:00.000Z", "vocab", nullptr}},
       "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fx_.sql("DELETE FROM buffer_events");
    for (const auto& e : c.events)
      event(e.name, e.at,
            e.error ? std::optional<std::string>(json{{"error", e.error}}.dump()) : std::nullopt,
            e.kind);
    auto health = json::parse(call("get_health").substr(3));
    EXPECT_EQ(health["generation_error"].dump(), c.expected);
  }
}

TEST_F(AgentCommands, NoSessionsYetNeedsInstalledHooksAndNoWait) {
  // Compares the whole answer, which fixes the order of the fields too. With no hooks installed
  // the last one is false even though no wait exists: there is no reason yet to expect a session.
  EXPECT_EQ(call("get_health"),
            R"(ok {"daemon_error":null,"generation_error":null,)"
            R"("hook_error":null,"update_error":null,"no_sessions_yet":false})");
  fs::create_directories(home_ / ".claude");
  ASSERT_TRUE(hooks::install_claude(fx_.app()));
  EXPECT_THAT(call("get_health"), HasSubstr("\"no_sessions_yet\":true}"));
  // A single recorded wait is proof that the hooks work and ends the hint.
  wait_row();
  EXPECT_THAT(call("get_health"), HasSubstr("\"no_sessions_yet\":false}"));
}

// An update that did not come up was rolled back at start: the health view says which and why,
// from the install's trial record, until another update replaces the record.
TEST_F(AgentCommands, AnUpdateRolledBackAtStartIsAHealthLine) {
  const fs::path root = home_ / ".local/opt/zoplin";
  fs::create_directories(root);
  updater::UpdaterConfig config;
  config.root = root;
  // Points the updater at the test's own install directory, so the trial record is read from
  // there.
  fx_.app().state<updater::ConfigOverride>(updater::ConfigOverride{config});
  // Asks for health anew each time, since the record on disk changes between the checks.
  auto update_error = [&] { return json::parse(call("get_health").substr(3))["update_error"]; };
  EXPECT_TRUE(update_error().is_null()) << "no trial record";

  // The new version comes first, then the one it replaced. A trial still running has no failure
  // text and is not an error.
  ASSERT_TRUE(updater::trial::begin(root, "1.1.0", "1.0.0"));
  EXPECT_TRUE(update_error().is_null()) << "on trial";
  {
    // Overwrites the record with one carrying a failure, as if two starts had failed. The stream
    // is a temporary, so it is flushed and closed at the end of this statement, before health
    // reads the file.
    std::ofstream(updater::trial::state_file(root))
        << R"({"version":"1.1.0","replaced":"1.0.0","starts":2,)"
           R"("failure":"it did not come up in its first 2 starts"})";
  }
  EXPECT_EQ(update_error(), "1.1.0 rolled back to 1.0.0: it did not come up in its first 2 starts");
  // The report gains this last line only when there is an update error; otherwise it ends with the
  // line about sessions.
  EXPECT_THAT(get_diagnostics(fx_.app(), {}),
              ::testing::EndsWith("\nupdate error: 1.1.0 rolled back to 1.0.0: it did not come up "
                                  "in its first 2 starts"));

  // Starting another trial writes a record without a failure, which clears the error from the
  // health view and the report alike.
  ASSERT_TRUE(updater::trial::begin(root, "1.2.0", "1.0.0"));
  EXPECT_TRUE(update_error().is_null()) << "a newer update installed";
  EXPECT_THAT(get_diagnostics(fx_.app(), {}), ::testing::Not(HasSubstr("update error")));
}

// The thirteen lines include the two blank ones that separate the groups. The labels and their
// padding are compared exactly.
TEST_F(AgentCommands, DiagnosticsReportThirteenLines) {
  zoplin::test::write_file(root_.path() / "os-release",
                           "NAME=Debian\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n");
  // Read from the database instead of written as a number, so the test does not depend on how many
  // ready cards the fixture starts with.
  const auto ready = fx_.count("SELECT COUNT(*) FROM cards WHERE state='ready'");
  EXPECT_EQ(get_diagnostics(fx_.app(), {root_.path() / "os-release"}),
            fmt::format("Zoplin {}\nOS: Debian GNU/Linux 12 (bookworm)\n\nhooks installed: false\n"
                        "waits recorded: 0\ncards ready: {}\nlast refill ok:   -\n"
                        "last refill fail: -\nfail detail: -\n\ndaemon error: -\nhook error: -\n"
                        "no sessions yet: false",
                        build::kVersion, ready));

  wait_row();
  event("refill_ok", "2026-03-01T09:00:00.000Z");
  event("refill_fail", "2026-03-01T09:30:00.000Z", R"({"error":"offline"})");
  // This error is not part of the fixture. It is set just before the call and cleared with the
  // same text right after it, ahead of every check, so that it cannot show up in another test's
  // health.
  daemon::set_daemon_error("bind 127.0.0.1:4242: address in use");
  auto text = call("get_diagnostics");
  daemon::clear_daemon_error("bind 127.0.0.1:4242: address in use");
  EXPECT_THAT(text, StartsWith("ok \"Zoplin "));
  // Through the command the report arrives as a JSON string, and parsing it restores the line
  // breaks the checks below look for. The OS line is left unchecked here because no file was
  // passed in.
  auto report = json::parse(text.substr(3)).get<std::string>();
  EXPECT_THAT(report, HasSubstr("\nwaits recorded: 1\n"));
  // The report prints the stored detail unchanged, whereas the health view takes the error message
  // out of it.
  EXPECT_THAT(report, HasSubstr("\nlast refill ok:   2026-03-01T09:00:00.000Z\n"
                                "last refill fail: 2026-03-01T09:30:00.000Z\n"
                                "fail detail: {\"error\":\"offline\"}\n"));
  EXPECT_THAT(report, HasSubstr("\ndaemon error: bind 127.0.0.1:4242: address in use\n"));
}

TEST(OsPrettyName, ReadsTheFirstFileThatNamesTheSystem) {
  zoplin::test::TempDir dir;
  struct Case {
    std::string text;
    std::string name;
  };
  const Case cases[] = {
      {"PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n", "Debian GNU/Linux 12 (bookworm)"},
      {"PRETTY_NAME='Fedora Linux 40'\n", "Fedora Linux 40"},
      {"PRETTY_NAME=Arch\n", "Arch"},
      {"PRETTY_NAME=\"say \\\"hi\\\" \\\\ \\$x\"\n", "say \"hi\" \\ $x"},
      {"NAME=Debian\n", "Linux"},
      {"PRETTY_NAME=\"\"\n", "Linux"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    zoplin::test::write_file(dir.path() / "os-release", c.text);
    // The first path does not exist, so each row also proves that an unreadable file is passed
    // over and the next one tried.
    EXPECT_EQ(os_pretty_name({dir.path() / "missing", dir.path() / "os-release"}), c.name);
  }
  EXPECT_EQ(os_pretty_name({dir.path() / "missing"}), "Linux");
}

}  // namespace
}  // namespace zoplin::commands
