// The agent auto-connect task in virtual time: its first pass 30 s after the start, each next
// one 30 s after the previous, and the user's disconnect respected by every pass.
#include "app/agent_autoconnect.hpp"

#include <gtest/gtest.h>

#include "commands/agent_connection.hpp"
#include "hooks/claude.hpp"
#include "runtime/manual_timers.hpp"
#include "support/fake_app.hpp"

namespace zoplin::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(AgentAutoconnect, ConnectsEvery30SecondsButNotAnAgentTheUserDisconnected) {
  test::FakeApp fake;
  const fs::path home = fake.home();
  fs::create_directories(home / ".claude");
  runtime::ManualTimers timers;
  start_agent_autoconnect(fake.app(), timers);

  timers.advance(29s);
  EXPECT_FALSE(hooks::claude_installed(fake.app())) << "not at once";
  timers.advance(1s);
  EXPECT_TRUE(hooks::claude_installed(fake.app()));

  test::write_file(home / ".claude" / "settings.json", "{}");  // removed by hand
  timers.advance(29s);
  EXPECT_FALSE(hooks::claude_installed(fake.app()));
  timers.advance(1s);
  EXPECT_TRUE(hooks::claude_installed(fake.app()));

  // Each reinstall would leave another backup of the user's settings file.
  auto backups = [&] {
    int n = 0;
    for (const auto& e : fs::directory_iterator(home / ".claude"))
      n += e.path().filename().string().starts_with("settings.bak-") ? 1 : 0;
    return n;
  };
  ASSERT_TRUE(commands::set_source_hooks(fake.app(), "claude_code", false));
  const int kept = backups();
  for (int pass = 0; pass < 3; ++pass) {
    timers.advance(30s);
    EXPECT_FALSE(hooks::claude_installed(fake.app())) << "pass " << pass;
  }
  EXPECT_EQ(backups(), kept);
}

}  // namespace
}  // namespace zoplin::app
