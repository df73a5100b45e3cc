// The automatic agent connection: what it connects, what it leaves alone (the user's disconnect, a
// notify key of another tool) and how a failure is reported; the panel's connect and disconnect.
#include "commands/agent_connection.hpp"

#include <gmock/gmock.h>

#include "hooks/claude.hpp"
#include "hooks/codex.hpp"
#include "hooks/scripts.hpp"
#include "settings/disconnected.hpp"
#include "support/fake_app.hpp"
#include "util/clock.hpp"
#include "util/process.hpp"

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

  util::ManualClock clock_{util::SysTime(std::chrono::seconds(1797401175))};
  test::FakeApp app_{AppOptions{.clock = &clock_}};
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
  // The same failure of the unchanged file is tried again later and not logged again; the error
  // stays in the health view.
  for (int pass = 0; pass < 6; ++pass) {
    clock_.advance(std::chrono::minutes(5));
    EXPECT_THAT(autoconnect(), ::testing::IsEmpty());
  }
  EXPECT_EQ("[zoplin][onboarding] claude connect failed: " + *hooks::last_error(), lines[0]);
  // A changed file is tried at the next pass.
  test::write_file(home_ / ".claude" / "settings.json", "{ still not json");
  EXPECT_EQ(autoconnect().size(), 1u);
  test::write_file(home_ / ".claude" / "settings.json", "{}");
  EXPECT_THAT(autoconnect(), ElementsAre("[zoplin][onboarding] claude code connected"));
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

// A bind mount for the length of a test; a refused mount (no privilege in this sandbox) is told.
class BindMount {
 public:
  BindMount(const fs::path& from, const fs::path& onto, bool read_only) : onto_(onto) {
    auto bound = util::run_process({"mount", "--bind", from.string(), onto.string()}, {});
    if (!bound || !bound->success()) {
      refused_ = bound ? bound->err : bound.error();
      return;
    }
    mounted_ = true;
    if (!read_only) return;
    auto ro = util::run_process({"mount", "-o", "remount,ro,bind", onto.string()}, {});
    if (!ro || !ro->success()) refused_ = ro ? ro->err : ro.error();
  }
  ~BindMount() {
    if (mounted_) (void)util::run_process({"umount", onto_.string()}, {});
  }
  BindMount(const BindMount&) = delete;
  BindMount& operator=(const BindMount&) = delete;
  const std::string& refused() const { return refused_; }

 private:
  fs::path onto_;
  bool mounted_ = false;
  std::string refused_;
};

std::vector<std::string> backups_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().find(".bak-") != std::string::npos)
      out.push_back(e.path().filename().string());
  return out;
}

// Settings that cannot be replaced fail the same way at every pass: over two hours of passes the
// failure is logged once and no backup piles up beside the file.
TEST_F(AgentConnection, AFileThatCannotBeReplacedLeavesNoBackupsAndOneLogLine) {
  fs::remove_all(home_ / ".codex");
  const fs::path settings = home_ / ".claude" / "settings.json";
  const fs::path elsewhere = home_ / "elsewhere";
  struct Case {
    const char* name;
    bool read_only_folder;  // else the file itself is bind-mounted, as a container does
  } cases[] = {{"a link into a read-only folder", true}, {"a single-file bind mount", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(elsewhere);
    fs::remove(settings);
    test::write_file(elsewhere / "settings.json", R"({"model":"x"})");
    std::optional<BindMount> mount;
    if (c.read_only_folder) {
      fs::create_symlink(elsewhere / "settings.json", settings);
      mount.emplace(elsewhere, elsewhere, true);
    } else {
      test::write_file(settings, R"({"model":"x"})");
      mount.emplace(elsewhere / "settings.json", settings, false);
    }
    if (!mount->refused().empty()) GTEST_SKIP() << "mount refused here: " << mount->refused();
    std::vector<std::string> lines;
    for (int pass = 0; pass < 240; ++pass) {
      for (auto& line : autoconnect()) lines.push_back(line);
      clock_.advance(std::chrono::seconds(30));
    }
    ASSERT_EQ(lines.size(), 1u) << lines[0] << "\n" << lines[1];
    EXPECT_EQ(lines[0].rfind("[zoplin][onboarding] claude connect failed: ", 0), 0u) << lines[0];
    EXPECT_THAT(backups_in(home_ / ".claude"), ::testing::IsEmpty());
    EXPECT_THAT(backups_in(elsewhere), ::testing::IsEmpty());
    EXPECT_EQ(test::read_file(settings), R"({"model":"x"})");
    mount.reset();
  }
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
