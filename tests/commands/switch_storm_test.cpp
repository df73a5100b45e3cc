// Storms of clicks on the switches that write files: an agent's hooks and start at login, on and
// off a few milliseconds apart as the page sends them, with the automatic agent connection
// running meanwhile. Each storm ends as the last click asked, on disk and in the store.
#include <atomic>
#include <chrono>
#include <thread>

#include <gmock/gmock.h>

#include "command_fixture.hpp"
#include "commands/agent_connection.hpp"
#include "db/db.hpp"
#include "hooks/claude.hpp"
#include "hooks/codex.hpp"
#include "platform/linux/xdg_autostart.hpp"
#include "settings/disconnected.hpp"

namespace zoplin::commands {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The gaps between the two clicks of a pair, and what the last click of a storm asks.
constexpr std::chrono::milliseconds kGaps[] = {0ms, 1ms, 5ms, 10ms, 25ms, 50ms};

class SwitchStorm : public ::testing::Test {
 protected:
  SwitchStorm() {
    fs::create_directories(fx_.fake().home() / ".claude");
    fs::create_directories(fx_.fake().home() / ".codex");
  }

  // Sends the clicks as the page would, each `gap` after the one before, running the main
  // thread's queue meanwhile; then waits for every answer. Answers "ok" for each click answered ok.
  std::vector<std::string> clicks(const std::string& command, const std::vector<json>& args,
                                  std::chrono::milliseconds gap) {
    auto answers = std::make_shared<std::vector<std::string>>();
    for (const json& a : args) {
      fx_.dispatcher().dispatch(fx_.app(), command, a, platform::Reply([answers](const Answer& r) {
                                  answers->push_back(r ? "ok" : r.error());
                                }));
      const auto until = std::chrono::steady_clock::now() + gap;
      do {
        fx_.fake().main_thread().drain();
      } while (std::chrono::steady_clock::now() < until);
    }
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (answers->size() < args.size() && std::chrono::steady_clock::now() < deadline) {
      fx_.fake().main_thread().drain();
      std::this_thread::sleep_for(1ms);
    }
    return *answers;
  }

  bool disconnected(std::string_view source) {
    auto conn = fx_.db().conn();
    return settings::disconnected_by_user(*conn, source);
  }
  std::optional<std::string> stored(const std::string& key) {
    return fx_.text("SELECT value FROM settings WHERE key = '" + key + "'");
  }

  test::CommandFixture fx_;
};

TEST_F(SwitchStorm, AnAgentsHooksEndAsTheLastClickAskedWhileTheAutoConnectRuns) {
  // The automatic connection, as its task runs it, over and over on a thread of its own.
  std::atomic<bool> stop{false};
  std::thread autoconnect([&] {
    while (!stop) autoconnect_agents(fx_.app());
  });
  struct Agent {
    std::string source;
    std::function<bool(App&)> installed;
  };
  const Agent agents[] = {{"claude_code", hooks::claude_installed},
                          {"codex", hooks::codex_installed}};
  for (const auto& agent : agents)
    for (auto gap : kGaps)
      for (bool last : {false, true}) {
        SCOPED_TRACE(agent.source + " gap " + std::to_string(gap.count()) + "ms, last " +
                     (last ? "on" : "off"));
        std::vector<json> args;
        for (int pair = 0; pair < 3; ++pair) {
          args.push_back({{"source", agent.source}, {"enabled", !last}});
          args.push_back({{"source", agent.source}, {"enabled", last}});
        }
        EXPECT_EQ(clicks("set_source_hooks", args, gap), std::vector<std::string>(6, "ok"));
        EXPECT_EQ(agent.installed(fx_.app()), last);
        EXPECT_EQ(disconnected(agent.source), !last);
      }
  stop = true;
  autoconnect.join();
  // And the connection, left to itself, keeps what the user last chose.
  autoconnect_agents(fx_.app());
  EXPECT_TRUE(hooks::claude_installed(fx_.app()));
  EXPECT_TRUE(hooks::codex_installed(fx_.app()));
}

TEST_F(SwitchStorm, StartAtLoginEndsAsTheLastClickAskedInTheEntryAndTheSetting) {
  zoplin::test::TempDir config;
  zoplin::test::ScopedEnv xdg("XDG_CONFIG_HOME", config.path().c_str());
  auto autostart = std::make_unique<platform::linux::XdgAutostart>("com.zoplin.test", "/bin/true");
  auto& entry = *autostart;
  fx_.app().platform().login_launch = std::move(autostart);
  for (auto gap : kGaps)
    for (bool last : {false, true})
      for (const char* command : {"set_launch_at_login", "set_setting"}) {
        SCOPED_TRACE(std::string(command) + " gap " + std::to_string(gap.count()) + "ms, last " +
                     (last ? "on" : "off"));
        auto click = [&](bool on) {
          return std::string(command) == "set_setting"
                     ? json{{"key", "launch_at_login"}, {"value", on}}
                     : json{{"enabled", on}};
        };
        std::vector<json> args;
        for (int pair = 0; pair < 3; ++pair) {
          args.push_back(click(!last));
          args.push_back(click(last));
        }
        EXPECT_EQ(clicks(command, args, gap), std::vector<std::string>(6, "ok"));
        EXPECT_EQ(entry.is_enabled(), last);
        EXPECT_EQ(stored("launch_at_login"), last ? "true" : "false");
      }
}

}  // namespace
}  // namespace zoplin::commands
