// The API key through the in-memory key store, the display list and its wait, and the small reads.
#include <gmock/gmock.h>

#include "command_fixture.hpp"
#include "commands/displays.hpp"
#include "context/build_config.hpp"
#include "keychain/keychain.hpp"
#include "support/test_env.hpp"

namespace zoplin::commands {
namespace {

using namespace std::chrono_literals;

platform::Monitor monitor(std::uint64_t number, std::string name, bool primary,
                          std::uint32_t edid) {
  platform::Monitor m;
  m.number = number;
  m.name = std::move(name);
  m.primary = primary;
  m.vendor = m.model = edid;
  return m;
}

TEST(ApiKeyCommands, StoreTrimmedReportMaskedAndDelete) {
  zoplin::test::ScopedEnv keychain("ZOPLIN_TEST_KEYCHAIN", "");
  test::CommandFixture fx;
  EXPECT_EQ(fx.call("get_api_key_status"), R"(ok {"present":false,"masked":null})");
  EXPECT_EQ(fx.call("set_api_key", {{"key", " \u3000 \t"}}), "error API key is empty");
  EXPECT_EQ(keychain::get_key(*fx.app().platform().secrets), std::nullopt);
  EXPECT_EQ(fx.call("set_api_key", {{"key", "\u00a0 sk-or-v1-secret \n"}}), "ok null");
  EXPECT_EQ(keychain::get_key(*fx.app().platform().secrets), "sk-or-v1-secret");
  EXPECT_EQ(fx.call("get_api_key_status"),
            "ok {\"present\":true,\"masked\":\"sk-or-"
            "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\"}");
  EXPECT_EQ(fx.call("delete_api_key"), "ok null");
  EXPECT_EQ(fx.call("get_api_key_status"), R"(ok {"present":false,"masked":null})");
}

TEST(DisplayCommands, ListsEveryMonitorWithItsPrimaryFlag) {
  test::CommandFixture fx;
  fx.fake().monitors().set({monitor(1, "Left", true, 0), monitor(2, "Left", false, 3)});
  EXPECT_EQ(fx.call("get_displays"), R"x(ok [{"id":"1","name":"Left (1)","is_primary":true},)x"
                                     R"x({"id":"v3m3s0","name":"Left (2)","is_primary":false}])x");
}

// From another thread the caller gives up after its wait; the closure that runs later writes into
// the state it shares with the caller, not into the caller's finished frame.
TEST(DisplayCommands, AnswerTheEmptyListWhenTheMainThreadIsLate) {
  test::CommandFixture fx;
  fx.fake().monitors().set({monitor(1, "Only", true, 0)});
  std::vector<DisplayInfo> got{{"stale", "stale", false}};
  std::thread caller([&] { got = get_displays(fx.app(), 50ms); });
  caller.join();
  EXPECT_TRUE(got.empty());
  EXPECT_EQ(fx.fake().main_thread().drain(), 1u);
  EXPECT_EQ(fx.fake().monitors().lists(), 1);
  EXPECT_EQ(get_displays(fx.app(), 0ms).size(), 1u);  // on the main thread: at once

  // A loop that has ended drops the post: the empty list, without waiting.
  fx.fake().main_thread().end_loop();
  EXPECT_TRUE(get_displays(fx.app(), 10s).empty());
}

TEST(InfoCommands, PingVersionNewsAndStats) {
  test::CommandFixture fx;
  EXPECT_EQ(fx.call("ping"), R"(ok "pong")");
  EXPECT_EQ(fx.call("get_app_version"), std::string("ok \"") + build::kVersion + "\"");
  EXPECT_EQ(fx.call("get_news_status"), R"(ok {"total_today":0,"remaining_today":0,"done":false})");
  EXPECT_THAT(fx.call("get_stats", {{"range", "all"}}), ::testing::StartsWith("ok {"));
}

}  // namespace
}  // namespace zoplin::commands
