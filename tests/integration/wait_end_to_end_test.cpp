// A wait end to end, as an agent makes it: the application started as zoplin starts it (on the
// in-memory desktop, its daemon on a free port), the installed hook script run by dash with a
// Claude Code hook document, and what reaches the overlay page, the panel, the tray and the store.
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/startup.hpp"
#include "buffer/refill.hpp"
#include "daemon/server.hpp"
#include "daemon/token.hpp"
#include "db/db.hpp"
#include "generator/service.hpp"
#include "http/client.hpp"
#include "platform/fake/fake_platform.hpp"
#include "runtime/runtime.hpp"
#include "runtime/sleeper.hpp"
#include "sessions/manager.hpp"
#include "support/card_rows.hpp"
#include "support/local_options.hpp"
#include "support/test_env.hpp"
#include "util/process.hpp"

namespace zoplin::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::TrayIcon;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;

class WaitEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root_.path() / "home");
    platform::fake::monitors(app_.platform()).set_primary_frame(platform::Rect{0, 0, 1920, 1080});
    daemon::auth::reset_token();  // process-wide: the daemon of an earlier test set it
    ASSERT_TRUE(app::run(app_));
    ASSERT_NE(daemon_->port(), 0);
    auto conn = app_.db().conn();
    ASSERT_TRUE(conn->execute("UPDATE cards SET state = 'suppressed'"));
    add_deck(*conn, "deck-1", "vocab");
    add_card(*conn, CardRow{.id = "c1", .type = "vocab", .deck_id = "deck-1"});
    ASSERT_TRUE(conn->execute("UPDATE settings SET value = '0' WHERE key = 'trigger_delay_sec'"));
  }
  void TearDown() override { app::shutdown(app_); }

  // The installed script, run as Claude Code runs its hook: the document on standard input.
  util::RunOutput hook(const fs::path& script, const std::string& endpoint,
                       const std::string& document) {
    ScopedEnv port("ZOPLIN_PORT", std::to_string(daemon_->port()).c_str());
    util::RunOptions options;
    options.input = document;
    auto out = util::run_process({"/bin/dash", script.string(), endpoint}, options);
    EXPECT_TRUE(out) << (out ? "" : out.error());
    return out ? *out : util::RunOutput{};
  }
  fs::path installed_script() const { return root_.path() / "home" / ".zoplin" / "zoplin-hook.sh"; }

  // Runs the main loop's posted work until `done` holds, for at most 10 s.
  bool main_loop_until(const std::function<bool()>& done) {
    auto& main_thread = platform::fake::main_thread(app_.platform());
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < until) {
      main_thread.drain();
      if (done()) return true;
      std::this_thread::sleep_for(2ms);
    }
    return false;
  }
  std::vector<platform::fake::EmittedEvent> emitted() {
    return platform::fake::events(app_.platform()).emitted();
  }
  std::vector<std::string> panel_calls() {
    return platform::fake::overlay_panel(app_.platform()).calls();
  }
  std::vector<TrayIcon> tray() { return platform::fake::tray(app_.platform()).icons(); }
  std::optional<std::string> wait_column(const std::string& column) {
    auto conn = app_.db().conn();
    return db::read_text(*conn, "SELECT CAST(" + column + " AS TEXT) FROM waits");
  }

  TempDir root_;
  ScopedEnv service_{generator::kServiceUrlEnv, "http://127.0.0.1:9"};
  ScopedEnv tmux_{"TMUX", "/tmp/tmux-1000/default,4321,0"};
  ScopedEnv pane_{"TMUX_PANE", "%7"};
  ScopedEnv remote_{"ZOPLIN_REMOTE", nullptr};
  runtime::ManualSleeper sleeper_;
  // Refills fail fast on a closed loopback port and fetch no feed: the one card stays alone. The
  // daemon serves on a free port.
  std::shared_ptr<daemon::DaemonState> daemon_ =
      std::make_shared<daemon::DaemonState>(std::uint16_t{0});
  App app_{platform::fake::make_platform(root_.path()), "com.zoplin.app",
           test::local_options(sleeper_, daemon_)};
};

constexpr const char* kPromptSubmit =
    R"({"session_id":"sess-e2e","transcript_path":"/home/me/.claude/projects/app/sess-e2e.jsonl",)"
    R"("cwd":"/home/me/code/app","permission_mode":"default","hook_event_name":"UserPromptSubmit",)"
    R"("prompt":"Refactor the parser and add tests"})";
constexpr const char* kStop =
    R"({"session_id":"sess-e2e","transcript_path":"/home/me/.claude/projects/app/sess-e2e.jsonl",)"
    R"("cwd":"/home/me/code/app","permission_mode":"default","hook_event_name":"Stop",)"
    R"("stop_hook_active":false})";

TEST_F(WaitEndToEnd, FromThePromptHookToTheCardAndFromTheStopHookToTheReadyStrip) {
  auto start = hook(installed_script(), "wait/start", kPromptSubmit);
  EXPECT_EQ(start.exit_code, 0);
  EXPECT_EQ(start.out, "");
  ASSERT_TRUE(main_loop_until([&] { return !emitted().empty() && !tray().empty(); }));

  auto events = emitted();
  ASSERT_THAT(events, SizeIs(1));
  EXPECT_EQ(events[0].name, "overlay:show");
  EXPECT_EQ(events[0].payload["session_id"], "sess-e2e");
  EXPECT_EQ(events[0].payload["card"]["id"], "c1");
  EXPECT_EQ(events[0].payload["card"]["front"], "front c1");
  const auto wait_id = events[0].payload["wait_id"].get<std::string>();
  EXPECT_EQ(wait_column("id"), wait_id);
  EXPECT_THAT(panel_calls(), ElementsAre("convert", "move 1580,860", "show"));
  EXPECT_THAT(tray(), ElementsAre(TrayIcon::waiting));
  EXPECT_EQ(wait_column("card_shown"), "1");
  EXPECT_EQ(wait_column("card_id"), "c1");
  EXPECT_EQ(wait_column("source"), "claude_code");
  auto meta = app_.session_manager().session_meta("sess-e2e");
  ASSERT_TRUE(meta.has_value());
  EXPECT_EQ(meta->tmux, (focus::tmux::TmuxRef{"/tmp/tmux-1000/default", "%7"}));
  // dash's parent, this process, with its lineage taken while the hook ran.
  ASSERT_TRUE(meta->ppid.has_value());
  EXPECT_EQ(meta->ppid->pid, static_cast<std::uint32_t>(::getpid()));
  EXPECT_EQ(focus::ancestry::first_running("/proc", *meta->ppid),
            static_cast<std::uint32_t>(::getpid()));
  EXPECT_EQ(meta->project, "app");

  auto end = hook(installed_script(), "wait/end", kStop);
  EXPECT_EQ(end.exit_code, 0);
  EXPECT_EQ(end.out, "");
  ASSERT_TRUE(main_loop_until([&] { return tray().size() == 3; }));
  events = emitted();
  ASSERT_THAT(events, SizeIs(2));
  EXPECT_EQ(events[1].name, "wait:ended");
  EXPECT_EQ(events[1].payload.dump(), R"({"project":"app","session_id":"sess-e2e"})");
  EXPECT_THAT(tray(), ElementsAre(TrayIcon::waiting, TrayIcon::waiting, TrayIcon::ready));
  EXPECT_TRUE(wait_column("duration_ms").has_value());
  EXPECT_TRUE(wait_column("ended_at").has_value());
  EXPECT_FALSE(app_.session_manager().has_active_waits());
}

// The refusal is shown against a control that follows it through the same way in: the right
// token for another session, whose card shows. Handled in their order, a wrong token that had
// been let in would have left its session before the control's card.
TEST_F(WaitEndToEnd, AWrongTokenChangesNothing) {
  // The same script beside a token file of the right shape but the wrong value, and the socket.
  const fs::path elsewhere = root_.path() / "elsewhere";
  fs::create_directories(elsewhere);
  fs::copy_file(installed_script(), elsewhere / "zoplin-hook.sh");
  fs::create_symlink(installed_script().parent_path() / "daemon.sock", elsewhere / "daemon.sock");
  write_file(elsewhere / "daemon_token", std::string(48, 'a') + "\n");

  auto start = hook(elsewhere / "zoplin-hook.sh", "wait/start", kPromptSubmit);
  EXPECT_EQ(start.exit_code, 0);
  EXPECT_EQ(start.out, "");
  fs::copy_file(installed_script().parent_path() / "daemon_token", elsewhere / "daemon_token",
                fs::copy_options::overwrite_existing);
  std::string control = kPromptSubmit;
  control.replace(control.find("sess-e2e"), 8, "sess-control");
  hook(elsewhere / "zoplin-hook.sh", "wait/start", control);
  ASSERT_TRUE(main_loop_until([&] { return !emitted().empty(); }));
  auto events = emitted();
  ASSERT_THAT(events, SizeIs(1));
  EXPECT_EQ(events[0].payload["session_id"], "sess-control");
  EXPECT_EQ(app_.session_manager().session_meta("sess-e2e"), std::nullopt);
  auto conn = app_.db().conn();
  EXPECT_EQ(db::read_int(*conn, "SELECT COUNT(*) FROM waits"), std::optional<std::int64_t>(1));
}

// A trigger whose decision waits for the store holds no io thread: while the store is locked the
// daemon still answers, and once the lock is free the decisions go on.
TEST_F(WaitEndToEnd, TriggersWaitingForTheStoreLeaveTheDaemonAnswering) {
  {
    auto conn = app_.db().conn();
    ASSERT_TRUE(conn->execute("UPDATE settings SET value = '1' WHERE key = 'trigger_delay_sec'"));
  }
  const std::string base = "http://127.0.0.1:" + std::to_string(daemon_->port());
  std::string token = read_file(root_.path() / "home" / ".zoplin" / "daemon_token");
  while (!token.empty() && token.back() == '\n') token.pop_back();
  auto client = http::Client::create();
  ASSERT_TRUE(client);
  // More waits than the io pool has threads: triggers decided there would hold every one.
  const unsigned waits = runtime::RuntimeOptions{}.io_threads + 1;
  for (unsigned i = 0; i < waits; ++i) {
    auto started =
        client->post(base + "/wait/start?source=claude_code",
                     R"({"session_id":"sess-)" + std::to_string(i) + R"(","cwd":"/a/b"})",
                     {{"x-zoplin-token", token}});
    ASSERT_TRUE(started) << started.error();
    ASSERT_EQ(started->body, R"({"ok":true})");
  }
  std::future<Result<http::Response>> health;
  {
    auto conn = app_.db().conn();
    std::this_thread::sleep_for(1500ms);  // every trigger has fired and waits for the lock
    health = std::async(std::launch::async, [&base] {
      auto c = http::Client::create();
      return c ? c->get(base + "/health") : Result<http::Response>(Err{c.error()});
    });
    EXPECT_EQ(health.wait_for(5s), std::future_status::ready);
  }
  auto answer = health.get();
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->status, 200);
  ASSERT_TRUE(main_loop_until([&] { return !emitted().empty(); }));
  EXPECT_EQ(emitted()[0].name, "overlay:show");
}

}  // namespace
}  // namespace zoplin::test
