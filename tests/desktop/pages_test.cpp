// Pages on the real WebKit: the scheme with its types and policy, the bridge's answers and
// rejections, events held until the page is ready, navigation kept on the bundle, closing hides.
#include <gmock/gmock.h>
#include <gtk/gtk.h>

#include "desktop/desktop_env.hpp"
#include "desktop/main_loop.hpp"
#include "platform/gtk/gtk_main_thread.hpp"
#include "platform/gtk/page_windows.hpp"

namespace zoplin::platform::gtk {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

// The fixture pages first, then the page runtime of the bundle.
pages::AssetSource fixture_assets() {
  auto fixtures = pages::directory_assets(ZOPLIN_FIXTURE_PAGES);
  auto bundle = pages::embedded_assets();
  // Both sources are captured by value, so the returned function stays usable after this one
  // returns. A fixture with the same path as a bundled file hides it.
  return [fixtures, bundle](std::string_view path) {
    auto found = fixtures(path);
    return found ? found : bundle(path);
  };
}

class Pages : public test::DesktopTest {
 protected:
  void SetUp() override {
    test::DesktopTest::SetUp();
    // A skip in the base setup returns only from the base, so it has to be checked here before any
    // window is built.
    if (IsSkipped()) return;
    pages_ = std::make_unique<PageWindows>(
        std::vector<PageSpec>{{"panel", "fixture", "fixture.html", 400, 300, true, true, false}},
        fixture_assets(), main_, false);
    // Runs for each command a page sends. With n = 41, echo answers 42; without n it answers 1.
    pages_->set_command_handler([this](PageCall call, Reply reply) {
      if (call.command == "echo") return reply(json{{"n", call.args.value("n", 0) + 1}});
      if (call.command == "fail") return reply(Err{"it failed"});
      if (call.command == "report") {
        // Kept twice: the arguments for lookup by name, the whole call for the checks on its
        // window and address.
        reports_.push_back(call.args);
        calls_.push_back(call);
        return reply(json(nullptr));
      }
      // Dropped without an answer: the page hears "cancelled".
    });
  }

  // Gives the first report of that name, or null. The pointer goes into reports_, so a later
  // report may invalidate it; don't hold it while the main loop turns.
  const json* report(const std::string& what) const {
    for (const auto& r : reports_)
      if (r.value("what", "") == what) return &r;
    return nullptr;
  }

  // Declared before pages_, so it is built before the windows that receive it and destroyed after
  // them.
  GtkMainThread main_;
  std::unique_ptr<PageWindows> pages_;
  std::vector<json> reports_;
  std::vector<PageCall> calls_;
};

TEST_F(Pages, ServeTheBundleAnswerCommandsAndHoldEventsUntilReady) {
  // Emitted before the page exists: delivered once it reported ready.
  pages_->find("panel")->load_uri("zoplin://app/fixture.html");
  // The main loop has not turned since the load began, so the page cannot have reported ready yet.
  pages_->emit("test:early", json{{"flag", true}, {"list", json::array({1, 2})}});
  ASSERT_TRUE(test::run_until([&] { return report("event") != nullptr; }, 30s));

  const json* results = report("results");
  // Only the event was waited for, so the page must have sent its results before it.
  ASSERT_NE(results, nullptr);
  const json& r = (*results)["results"];
  SCOPED_TRACE(r.dump());
  EXPECT_EQ(r["echo"], (json{{"n", 42}}));
  EXPECT_EQ(r["rejected"], "it failed");
  EXPECT_EQ(r["inline"], false) << "the policy blocks inline scripts";
  EXPECT_THAT(r["type"].get<std::string>(), HasSubstr("text/javascript"));
  EXPECT_EQ(r["csp"], std::string(pages::kContentSecurityPolicy));
  EXPECT_EQ(r["missing"], 404);
  EXPECT_EQ((*report("event"))["payload"], (json{{"flag", true}, {"list", json::array({1, 2})}}));
  // Echo and fail are not recorded, so the front entry is the first report.
  ASSERT_FALSE(calls_.empty());
  EXPECT_EQ(calls_.front().window, "panel");
  EXPECT_EQ(calls_.front().uri, "zoplin://app/fixture.html");
}

TEST_F(Pages, NavigationAwayFromTheBundleIsRefused) {
  pages_->find("panel")->load_uri("zoplin://app/nav.html");
  ASSERT_TRUE(test::run_until([&] { return report("still") != nullptr; }, 30s));
  EXPECT_EQ((*report("still"))["href"], "zoplin://app/nav.html");
  pages_->find("panel")->load_uri("http://127.0.0.1:9/");
  // The condition is never true, so the loop turns for the whole 300 ms and a navigation that was
  // let through could show.
  test::run_until([] { return false; }, 300ms);
  EXPECT_EQ(std::string(webkit_web_view_get_uri(pages_->find("panel")->view())),
            "zoplin://app/nav.html");
}

TEST_F(Pages, ThePolicyRefusesAForeignBaseAFrameAndAFormPost) {
  pages_->find("panel")->load_uri("zoplin://app/refused.html");
  ASSERT_TRUE(test::run_until([&] { return report("refused") != nullptr; }, 30s));
  const json& r = *report("refused");
  EXPECT_EQ(r["href"], "zoplin://app/refused.html") << "the form was posted";
  // Order and further violations do not matter, but these three must be present.
  EXPECT_THAT(r["violations"].get<std::vector<std::string>>(),
              ::testing::IsSupersetOf({"base-uri", "frame-src", "form-action"}));
  EXPECT_EQ(report("framed"), nullptr) << "a page of the bundle ran in a frame";
}

TEST_F(Pages, ClosingAWindowHidesIt) {
  // The deleter does nothing because the fixture's unique_ptr stays the owner; a normal shared_ptr
  // would delete the windows a second time.
  GtkWindows windows(std::shared_ptr<PageWindows>(pages_.get(), [](PageWindows*) {}));
  windows.show("panel");
  ASSERT_TRUE(test::run_until([&] { return windows.is_visible("panel"); }, 5s));
  // Asks for closing as the title bar's button does; the effect comes through the main loop, hence
  // the wait.
  gtk_window_close(pages_->find("panel")->window());
  ASSERT_TRUE(test::run_until([&] { return !windows.is_visible("panel"); }, 5s));
  EXPECT_TRUE(windows.exists("panel"));
  windows.show("panel");
  EXPECT_TRUE(windows.is_visible("panel"));
}

}  // namespace
}  // namespace zoplin::platform::gtk
