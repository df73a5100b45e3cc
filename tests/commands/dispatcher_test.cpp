// The page command path: the ACL table per window, the dispatcher's answers for unknown and
// throwing commands, and a reply answered exactly once.
#include "commands/dispatcher.hpp"

#include <gmock/gmock.h>

#include "commands/acl.hpp"
#include "support/fake_app.hpp"

namespace zoplin::commands {
namespace {

using ::testing::ElementsAre;

struct Answers {
  std::vector<std::string> seen;
  platform::Reply reply() {
    return platform::Reply(
        [this](Result<json> r) { seen.push_back(r ? "ok " + r->dump() : "error " + r.error()); });
  }
};

TEST(Acl, EachWindowReachesOnlyTheCommandsItsPageSends) {
  struct Case {
    const char* window;
    const char* uri;
    const char* command;
    bool allowed;
  };
  const Case cases[] = {
      {"overlay", "zoplin://app/overlay.html", "card_action", true},
      {"overlay", "zoplin://app/overlay.html", "resize_overlay", true},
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
      EXPECT_EQ(r.error(), std::string("Command ") + c.command + " not allowed by ACL");
    }
  }
  EXPECT_THAT(
      acl::allowed_commands("onboarding"),
      ElementsAre("get_settings", "set_setting", "get_onboarding_state", "finish_onboarding"));
}

TEST(PageCommands, AnswerRefuseAndStopThrowsOncePerCall) {
  test::FakeApp fx;
  Dispatcher dispatcher;
  dispatcher.add("get_settings", [](App&, const json& args, platform::Reply reply) {
    reply(json{{"echo", args}});
    reply(json("a second answer is ignored"));
  });
  dispatcher.add("set_setting",
                 [](App&, const json&, platform::Reply) { throw std::runtime_error("boom"); });
  dispatcher.add("get_stats", [](App&, const json&, platform::Reply) {
    // Dropped unanswered, as a task of a stopped runtime would be.
  });
  auto handler = page_command_handler(fx.app(), dispatcher);
  Answers answers;
  const std::string panel = "zoplin://app/panel.html";
  handler({"panel", panel, "get_settings", json{{"a", 1}}}, answers.reply());
  handler({"panel", panel, "set_setting", json::object()}, answers.reply());
  handler({"panel", panel, "get_stats", json::object()}, answers.reply());
  handler({"panel", panel, "get_health", json::object()}, answers.reply());
  handler({"overlay", "zoplin://app/overlay.html", "set_setting", json::object()}, answers.reply());
  EXPECT_THAT(answers.seen, ElementsAre(R"(ok {"echo":{"a":1}})", "error internal error",
                                        "error cancelled", "error Command get_health not found",
                                        "error Command set_setting not allowed by ACL"));
}

}  // namespace
}  // namespace zoplin::commands
