// The automatic agent connection: what it connects, what it leaves alone (the user's disconnect, a
// notify key of another tool) and how a failure is reported; the panel's connect and disconnect.
#include "commands/agent_connection.hpp"

#include <gmock/gmock.h>

#include "hooks/claude.hpp"
#include "hooks/codex.hpp"
#include "hooks/scripts.hpp"
#include "settings/disconnected.hpp"
#include "support/fake_app.hpp"

namespace zoplin::commands {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

class AgentConnection : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(home_ / ".claude");
    fs::create_directories(home_ / ".codex");
  }
  std::vector<std::string> autoconnect() {
    test::LogCapture log;
    autoconnect_agents(app_.app());
    return log.lines();
  }
  // As the user would by editing the files: neither agent carries our hook any more.
  void remove_by_hand() {
    test::write_file(home_ / ".claude" / "settings.json", "{}");
    test::write_file(home_ / ".codex" / "config.toml", "");
  }

  test::FakeApp app_;
  fs::path home_ = app_.home();
};

TEST_F(AgentConnection, ConnectsEveryPresentAgentOnceAndAgainAfterAHandRemoval) {
  EXPECT_THAT(autoconnect(), ElementsAre("[zoplin][onboarding] claude code connected",
                                         "[zoplin][onboarding] codex connected"));
  EXPECT_TRUE(hooks::claude_installed(app_.app()));
  EXPECT_TRUE(hooks::codex_installed(app_.app()));
  EXPECT_THAT(autoconnect(), ElementsAre());
  // Removed outside the panel, the user made no choice in the program: connected again.
  remove_by_hand();
  EXPECT_THAT(autoconnect(), ElementsAre("[zoplin][onboarding] claude code connected",
                                         "[zoplin][onboarding] codex connected"));
}

TEST_F(AgentConnection, AnAgentTheUserDisconnectedStaysDisconnectedUntilConnectedAgain) {
  autoconnect();
  ASSERT_TRUE(set_source_hooks(app_.app(), "claude_code", false));
  EXPECT_FALSE(hooks::claude_installed(app_.app()));
  remove_by_hand();  // Codex, never disconnected in the panel, still comes back
  EXPECT_THAT(autoconnect(), ElementsAre("[zoplin][onboarding] codex connected"));
  EXPECT_THAT(autoconnect(), ElementsAre());
  EXPECT_FALSE(hooks::claude_installed(app_.app()));
  {
    auto conn = app_.db().conn();
    EXPECT_TRUE(settings::disconnected_by_user(*conn, "claude_code"));
    EXPECT_FALSE(settings::disconnected_by_user(*conn, "codex"));
  }

  ASSERT_TRUE(set_source_hooks(app_.app(), "claude_code", true));
  EXPECT_TRUE(hooks::claude_installed(app_.app()));
  remove_by_hand();
  EXPECT_THAT(autoconnect(), ElementsAre("[zoplin][onboarding] claude code connected",
                                         "[zoplin][onboarding] codex connected"));
}

TEST_F(AgentConnection, LeavesAbsentAgentsAndAnotherToolsNotifyAlone) {
  fs::remove_all(home_ / ".claude");
  test::write_file(home_ / ".codex" / "config.toml", "notify = [\"other-tool\"]\n");
  EXPECT_THAT(autoconnect(), ElementsAre());
  EXPECT_FALSE(fs::exists(home_ / ".claude"));
  EXPECT_EQ(test::read_file(home_ / ".codex" / "config.toml"), "notify = [\"other-tool\"]\n");
}

TEST_F(AgentConnection, AFailedInstallIsLoggedKeptAsTheHookErrorAndRetried) {
  test::write_file(home_ / ".claude" / "settings.json", "{ not json");
  fs::remove_all(home_ / ".codex");
  auto lines = autoconnect();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("[zoplin][onboarding] claude connect failed: ", 0), 0u) << lines[0];
  ASSERT_TRUE(hooks::last_error());
  EXPECT_EQ("[zoplin][onboarding] claude connect failed: " + *hooks::last_error(), lines[0]);
  EXPECT_EQ(autoconnect(), lines);
}

TEST_F(AgentConnection, ASuccessfulInstallClearsThatAgentsHookErrorOnly) {
  test::write_file(home_ / ".claude" / "settings.json", "{ not json");
  test::write_file(home_ / ".codex" / "config.toml", "= broken\n");  // not TOML
  autoconnect();
  const auto codex_error = hooks::last_error();
  ASSERT_TRUE(codex_error);
  // Claude Code is fixed and connects: the error still stored is Codex's, and it stays.
  test::write_file(home_ / ".claude" / "settings.json", "{}");
  autoconnect();
  EXPECT_TRUE(hooks::claude_installed(app_.app()));
  EXPECT_EQ(hooks::last_error(), codex_error);
  // Codex is fixed and connected from the panel: the slot is empty again.
  test::write_file(home_ / ".codex" / "config.toml", "");
  ASSERT_TRUE(set_source_hooks(app_.app(), "codex", true));
  EXPECT_FALSE(hooks::last_error());

  test::write_file(home_ / ".claude" / "settings.json", "{ not json");
  autoconnect();  // not installed any more: it fails again
  ASSERT_TRUE(hooks::last_error());
  test::write_file(home_ / ".claude" / "settings.json", "{}");
  autoconnect();
  EXPECT_FALSE(hooks::last_error());
}

TEST_F(AgentConnection, SetSourceHooksRefusesAnUnknownSourceAndRecordsNothing) {
  auto r = set_source_hooks(app_.app(), "cursor", false);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "unknown source: cursor");
  auto conn = app_.db().conn();
  EXPECT_FALSE(
      db::read_text(*conn, "SELECT value FROM settings WHERE key = 'disconnected_sources'"));
}

}  // namespace
}  // namespace zoplin::commands
