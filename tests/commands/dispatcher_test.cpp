// The page command path: the ACL table per window, the table's answers for unknown names, bad
// arguments, throwing and dropped commands, and the hop of blocking work off the main thread.
#include "commands/dispatcher.hpp"

#include <future>

#include <gmock/gmock.h>

#include "command_fixture.hpp"
#include "commands/acl.hpp"
#include "commands/table.hpp"
#include "hooks/agent_lock.hpp"
#include "support/fake_app.hpp"

namespace zoplin::commands {
namespace {

using ::testing::ElementsAre;

// Collects what a caller is answered, in order, as text: a value becomes "ok " plus its JSON, a
// failure "error " plus its message. Each reply holds a pointer to this object, so it must outlive
// every reply it hands out. Because nothing is overwritten, a check of the whole list also proves
// how often a call was answered.
struct Answers {
  std::vector<std::string> seen;
  platform::Reply reply() {
    return platform::Reply(
        [this](Answer r) { seen.push_back(r ? "ok " + r->dump() : "error " + r.error()); });
  }
};

// Asks the list directly, with no dispatcher: window label, page address and command must fit
// together. The rows come in contrasts, for example card_action passes from the overlay and is
// refused from the panel.
TEST(Acl, EachWindowReachesOnlyTheCommandsItsPageSends) {
  struct Case {
    const char* window;
    const char* uri;
    const char* command;
    bool allowed;
  };
  // In the closing rows only one part is wrong at a time. "Panel" fails although the page is
  // right, so labels are compared with their case, and a foreign scheme, a foreign host and an
  // empty address each fail for the real panel label.
  const Case cases[] = {
      {"overlay", "zoplin://app/overlay.html", "card_action", true},
      {"overlay", "zoplin://app/overlay.html", "resize_overlay", true},
      {"overlay", "zoplin://app/overlay.html", "overlay_painted", true},
      {"panel", "zoplin://app/panel.html", "overlay_painted", false},
      {"overlay", "zoplin://app/overlay.html", "set_setting", false},
      {"overlay", "zoplin://app/overlay.html", "install_update", false},
      {"overlay", "zoplin://app/overlay.html", "set_source_hooks", false},
      {"overlay", "zoplin://app/overlay.html", "set_launch_at_login", false},
      {"panel", "zoplin://app/panel.html", "install_update", true},
      {"panel", "zoplin://app/panel.html", "set_source_hooks", true},
      {"panel", "zoplin://app/panel.html", "card_action", false},
      {"onboarding", "zoplin://app/onboarding.html", "finish_onboarding", true},
      {"onboarding", "zoplin://app/onboarding.html", "get_stats", false},
      // Only pages of the bundle, whatever the window.
      {"panel", "http://localhost:3000/panel.html", "get_settings", false},
      {"panel", "zoplin://other/panel.html", "get_settings", false},
      {"panel", "", "get_settings", false},
      {"Panel", "zoplin://app/panel.html", "get_settings", false},
      {"devtools", "zoplin://app/panel.html", "get_settings", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.window) + " " + c.uri + " " + c.command);
    auto r = acl::check(c.window, c.uri, c.command);
    EXPECT_EQ(static_cast<bool>(r), c.allowed);
    if (!r) {
      // The refusal names the command alone, so a wrong window and a wrong page give the same
      // text.
      EXPECT_EQ(r.error(), std::string("Command ") + c.command + " not allowed by ACL");
    }
  }
  // Pins the complete list and its order: giving the onboarding page another command fails here
  // until this line is changed too.
  EXPECT_THAT(
      acl::allowed_commands("onboarding"),
      ElementsAre("get_settings", "set_setting", "get_onboarding_state", "finish_onboarding"));
}

// Uses stub commands under real names, because the handler still applies the window's list and the
// panel has to be allowed to send them.
TEST(PageCommands, AnswerRefuseAndStopThrowsOncePerCall) {
  zoplin::test::FakeApp fx;
  Dispatcher dispatcher;
  // The first answer wins. If the second one got through, the list of answers below would have an
  // entry too many.
  dispatcher.add("get_settings", [](App&, const json& args, platform::Reply reply) {
    reply(json{{"echo", args}});
    reply(json("a second answer is ignored"));
  });
  // The exception's text must not reach the page: the caller sees "internal error", not "boom".
  dispatcher.add("set_setting",
                 [](App&, const json&, platform::Reply) { throw std::runtime_error("boom"); });
  // The reply is destroyed when this body returns, and losing it unanswered is what produces
  // "cancelled", so a page never waits forever on a dropped command.
  dispatcher.add("get_stats", [](App&, const json&, platform::Reply) {
    // Dropped unanswered, as a task of a stopped runtime would be.
  });
  auto handler = page_command_handler(fx.app(), dispatcher);
  Answers answers;
  const std::string panel = "zoplin://app/panel.html";
  handler({"panel", panel, "get_settings", json{{"a", 1}}}, answers.reply());
  handler({"panel", panel, "set_setting", json::object()}, answers.reply());
  handler({"panel", panel, "get_stats", json::object()}, answers.reply());
  // No stub has this name, so the answer comes from the failed lookup, not from a command.
  handler({"panel", panel, "get_health", json::object()}, answers.reply());
  handler({"overlay", "zoplin://app/overlay.html", "set_setting", json::object()}, answers.reply());
  // Five calls, five answers, in call order. The last one shows the list at work: set_setting
  // exists here, but the overlay may not send it, so the throwing stub does not run and the answer
  // is not "internal error".
  EXPECT_THAT(answers.seen, ElementsAre(R"(ok {"echo":{"a":1}})", "error internal error",
                                        "error cancelled", "error Command get_health not found",
                                        "error Command set_setting not allowed by ACL"));
}

// A name outside the table is not found, from any window and any page, before the window's list
// is consulted; a known name the window may not send is still refused by the list.
TEST(PageCommands, AnUnknownNameIsNotFoundBeforeTheWindowCheck) {
  zoplin::test::FakeApp fx;
  Dispatcher dispatcher;
  // Fills in the real command table instead of stubs, so the near misses below are measured
  // against the real names.
  register_all(dispatcher);
  auto handler = page_command_handler(fx.app(), dispatcher);
  struct Case {
    const char* window;
    const char* uri;
    const char* command;
    const char* answer;
  };
  // Names match exactly: another case, a trailing blank, a missing last letter and an empty name
  // are all unknown. The double blank in two answers is the name itself: "ping " brings its own,
  // and an empty name leaves the two around it. The devtools row proves the order, since its
  // window and page would be refused as well, yet the answer is "not found".
  const Case cases[] = {
      {"overlay", "zoplin://app/overlay.html", "Ping", "error Command Ping not found"},
      {"panel", "zoplin://app/panel.html", "ping ", "error Command ping  not found"},
      {"panel", "zoplin://app/panel.html", "get_setting", "error Command get_setting not found"},
      {"onboarding", "zoplin://app/onboarding.html", "", "error Command  not found"},
      {"devtools", "http://evil.example/", "Ping", "error Command Ping not found"},
      {"overlay", "zoplin://app/overlay.html", "ping", "error Command ping not allowed by ACL"},
      {"overlay", "zoplin://app/overlay.html", "set_source_hooks",
       "error Command set_source_hooks not allowed by ACL"},
  };
  for (const auto& c : cases) {
    // A new collector for each case, so that the check sees one answer and not those of earlier
    // rows.
    Answers answers;
    handler({c.window, c.uri, c.command, json::object()}, answers.reply());
    EXPECT_THAT(answers.seen, ElementsAre(c.answer)) << c.window << " " << c.command;
  }
}

// Each bad call is refused with the bridge's text before the command runs: no event row, no
// card served, nothing dismissed.
TEST(CommandTable, RefusesBadArgumentsBeforeTheCommandRuns) {
  // Calls go to the table without a window or page, so the refusals below come from argument
  // checks and not from the window's list.
  test::CommandFixture fx;
  // One byte over the limit: 256 is the longest id accepted, so this one has 257.
  const std::string long_id(kMaxIdBytes + 1, 'x');
  // A bytes payload has no keys at all and gets its own message, while a JSON array is reported as
  // an object lacking the key.
  const json bytes = json::binary({1, 2, 3});
  struct Case {
    const char* name;
    json args;
    std::string answer;
  };
  // When several arguments are bad, the first one is named: an empty object for card_action
  // reports cardId, not action. The size of a setting's value is that of its JSON text: 70000
  // letters, two quotes and two brackets make 70004, over the limit of 65536.
  const Case cases[] = {
      {"card_action", json::object(),
       "invalid args `cardId` for command `card_action`: command card_action missing required key "
       "cardId"},
      {"card_action",
       {{"cardId", 5}, {"action", "flip"}},
       "invalid args `cardId` for command `card_action`: invalid type: integer `5`, expected a "
       "string"},
      {"card_action",
       {{"cardId", "c"}},
       "invalid args `action` for command `card_action`: command card_action missing required key "
       "action"},
      {"card_action",
       {{"cardId", long_id}, {"action", "flip"}},
       "invalid args `cardId` for command `card_action`: invalid length 257, expected at most 256 "
       "bytes"},
      {"card_action", bytes,
       "invalid args `cardId` for command `card_action`: command card_action expected a value for "
       "key cardId but the IPC call used a bytes payload"},
      {"card_action", json::array({"c", "flip"}),
       "invalid args `cardId` for command `card_action`: command card_action missing required key "
       "cardId"},
      {"dismiss_overlay",
       {{"mode", "dnd"}, {"minutes", -1}},
       "invalid args `minutes` for command `dismiss_overlay`: invalid value: integer `-1`, "
       "expected u64"},
      {"dismiss_overlay",
       {{"mode", "dnd"}, {"minutes", 2.5}},
       "invalid args `minutes` for command `dismiss_overlay`: invalid type: floating point `2.5`, "
       "expected u64"},
      {"dismiss_overlay",
       {{"mode", "dnd"}, {"minutes", "15"}},
       "invalid args `minutes` for command `dismiss_overlay`: invalid type: string \"15\", "
       "expected u64"},
      {"resize_overlay",
       {{"height", "300"}},
       "invalid args `height` for command `resize_overlay`: invalid type: string \"300\", "
       "expected f64"},
      {"set_setting",
       {{"key", "theme"}},
       "invalid args `value` for command `set_setting`: command set_setting missing required key "
       "value"},
      {"set_setting",
       {{"key", "domain_topics"}, {"value", json::array({std::string(70000, 'a')})}},
       "invalid args `value` for command `set_setting`: invalid length 70004, expected at most "
       "65536 bytes"},
      {"set_deck_enabled",
       {{"deckId", "d"}, {"enabled", "yes"}},
       "invalid args `enabled` for command `set_deck_enabled`: invalid type: string \"yes\", "
       "expected a boolean"},
      {"get_stats",
       {{"range", 7}},
       "invalid args `range` for command `get_stats`: invalid type: integer `7`, expected a "
       "string"},
      {"delete_saved_link",
       {{"id", nullptr}},
       "invalid args `id` for command `delete_saved_link`: invalid type: null, expected a string"},
  };
  // Puts a card on the overlay first, so that a dismissal slipping past the checks would have
  // something to remove and the wait id below would change.
  fx.overlay().bind("wait-1", "s-1", db::cards::ServedCard{"c", "vocab", "d", "f", "b", {}, {}});
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.args.dump());
    EXPECT_EQ(fx.call(c.name, c.args), "error " + c.answer);
  }
  // Checked once after all the rows: one command that ran in spite of its refusal would leave a
  // trace in the table, the overlay or the emitted events.
  EXPECT_EQ(fx.count("SELECT COUNT(*) FROM card_events"), 0);
  EXPECT_EQ(fx.overlay().wait_id(), "wait-1");
  EXPECT_TRUE(fx.fake().events().emitted().empty());
}

TEST(CommandTable, AcceptsOptionalAbsentNullAndExtraKeys) {
  test::CommandFixture fx;
  // A command without arguments never looks at its payload, so even bytes are accepted here,
  // unlike for card_action.
  EXPECT_EQ(fx.call("ping", json::binary({1})), R"(ok "pong")");
  // The fixture's word for a name the table does not have; "pin" shows that a prefix of a known
  // name is not enough.
  EXPECT_EQ(fx.call("Ping"), "unhandled");
  EXPECT_EQ(fx.call(""), "unhandled");
  EXPECT_EQ(fx.call("pin"), "unhandled");
  // A whole number is accepted where a floating point one is expected; only the string "300" is
  // refused.
  EXPECT_EQ(fx.call("resize_overlay", {{"height", 300}}), "ok null");
  EXPECT_EQ(fx.call("overlay_painted", {{"height", 300}}), "ok null");
  EXPECT_EQ(fx.call("dismiss_overlay", {{"mode", "this_wait"}}), "ok null");
  // For an optional argument null means the same as leaving the key out, here and for the range of
  // get_stats.
  EXPECT_EQ(fx.call("dismiss_overlay", {{"mode", "this_wait"}, {"minutes", nullptr}}), "ok null");
  EXPECT_EQ(fx.call("get_stats", json::object()).substr(0, 3), "ok ");
  EXPECT_EQ(fx.call("get_stats", {{"range", nullptr}}).substr(0, 3), "ok ");
  // null reaches the command as a value: the type table refuses it for theme.
  EXPECT_EQ(fx.call("set_setting", {{"key", "theme"}, {"value", nullptr}}),
            "error invalid value for setting: theme");
  // The unknown key x is ignored, so a page may send more than the command reads.
  EXPECT_EQ(fx.call("open_external", {{"url", "https://example.org"}, {"x", 1}}), "ok null");
}

// Covers both ways of registering: a throw on the main thread and one on a worker end in the same
// answer, and the exception's text goes to the log under the command's name.
TEST(CommandTable, StopsThrowsAndAnswersDroppedTasksCancelled) {
  test::CommandFixture fx;
  fx.dispatcher().on_main<NoArgs>(
      "throws", [](App&, const NoArgs&) -> Answer { throw std::runtime_error("boom"); });
  fx.dispatcher().blocking<NoArgs>(
      "throws_later", [](App&, const NoArgs&) -> Answer { throw std::logic_error("late boom"); });
  zoplin::test::LogCapture log;
  EXPECT_EQ(fx.call("throws"), "error internal error");
  EXPECT_EQ(fx.call("throws_later"), "error internal error");
  EXPECT_TRUE(log.contains("throws failed: boom"));
  EXPECT_TRUE(log.contains("throws_later failed: late boom"));

  // Has to come last: once the runtime is stopped, blocking work is dropped instead of run, and
  // the dropped reply answers for it.
  fx.app().runtime().shutdown();
  EXPECT_EQ(fx.call("get_api_key_status"), "error cancelled");
}

// A blocking command waits on a lock another holder keeps; the main thread meanwhile answers
// other calls at once, and the blocked one answers on the main thread after the lock is free.
TEST(CommandTable, BlockingWorkLeavesTheMainLoopFree) {
  test::CommandFixture fx;
  zoplin::test::TempDir dir;
  const auto file = dir.path() / "agent" / "settings.json";
  // Kept in an optional so that the lock can be released at a chosen moment. The assertion below
  // looks inside it, at whether the lock was really obtained.
  auto held = std::make_optional(hooks::AgentFileLock::acquire(file));
  ASSERT_TRUE(*held);
  std::promise<std::thread::id> ran_on;
  fx.dispatcher().blocking<NoArgs>("install", [&](App&, const NoArgs&) -> Answer {
    // Asks for the lock this test already holds, so the worker stops here until it is released. A
    // failure to get it would be returned as the command's answer.
    TRY_ASSIGN(auto lock, hooks::AgentFileLock::acquire(file));
    ran_on.set_value(std::this_thread::get_id());
    return ordered_json("installed");
  });
  std::vector<std::string> seen;
  platform::Reply reply([&](Answer a) { seen.push_back(a ? a->dump() : a.error()); });
  // Dispatched by hand because the fixture's call returns with the answer, and none can come while
  // this very thread holds the lock.
  ASSERT_TRUE(fx.dispatcher().dispatch(fx.app(), "install", json::object(), reply));
  EXPECT_EQ(fx.call("ping"), R"(ok "pong")");
  EXPECT_TRUE(seen.empty());

  // Must come before the wait on the future, or the worker could not reach the line that fulfils
  // it. The ten second limit turns a stuck worker into a failed test instead of a hang.
  held.reset();
  auto worker = ran_on.get_future();
  ASSERT_EQ(worker.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_NE(worker.get(), std::this_thread::get_id());
  // The answer waits for the main thread.
  for (int i = 0; i < 1000 && fx.fake().main_thread().queued() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The worker reports its thread before its body returns, hence the short polling above until the
  // answer is queued. Even then nothing has been delivered: only draining the queue runs the
  // reply.
  EXPECT_TRUE(seen.empty());
  fx.fake().main_thread().drain();
  EXPECT_THAT(seen, ElementsAre(R"("installed")"));
}

}  // namespace
}  // namespace zoplin::commands
