// A page loaded when its window is first shown, on the real WebKit: it holds no document while its
// window has never been shown, beside a page that loads at once; shown, it loads, reports ready and
// is sent the events emitted before.
#include <gmock/gmock.h>
#include <gtk/gtk.h>

#include "desktop/desktop_env.hpp"
#include "desktop/main_loop.hpp"
#include "platform/gtk/gtk_main_thread.hpp"
#include "platform/gtk/page_windows.hpp"

namespace zoplin::platform::gtk {
namespace {

using namespace std::chrono_literals;

class PageLoadWhenShown : public test::DesktopTest {
 protected:
  // The reports of the fixture page, by the window that sent them and what they report.
  std::size_t reports(const std::string& window, const std::string& what) const {
    std::size_t n = 0;
    for (const auto& call : calls_)
      if (call.window == window && call.args.value("what", "") == what) ++n;
    return n;
  }

  GtkMainThread main_;
  std::vector<PageCall> calls_;
};

TEST_F(PageLoadWhenShown, LoadsOnTheFirstShowingAndGetsTheEventsSentBefore) {
  PageSpec later{"later", "later", "fixture.html", 300, 200, false, true, false, true};
  PageWindows pages({{"first", "first", "fixture.html", 300, 200, false, true, false}, later},
                    pages::directory_assets(ZOPLIN_FIXTURE_PAGES), main_, false);
  pages.set_command_handler([this](PageCall call, const Reply& reply) {
    calls_.push_back(std::move(call));
    reply(json(nullptr));
  });
  pages.load_all();
  ASSERT_TRUE(test::run_until([&] { return pages.find("first")->ready(); }, 30s));
  pages.emit("test:early", json{{"n", 1}});
  ASSERT_TRUE(test::run_until([&] { return reports("first", "event") == 1; }, 10s));
  EXPECT_EQ(webkit_web_view_get_uri(pages.find("later")->view()), nullptr)
      << "a window never shown holds no document";
  EXPECT_EQ(reports("later", "results"), 0u);

  GtkWindows windows(std::shared_ptr<PageWindows>(&pages, [](PageWindows*) {}));
  EXPECT_TRUE(windows.page_waits_for_show("later"));
  EXPECT_FALSE(windows.page_waits_for_show("first"));
  windows.present("later", 0);
  EXPECT_FALSE(windows.page_waits_for_show("later")) << "loading once shown";
  ASSERT_TRUE(test::run_until([&] { return reports("later", "event") == 1; }, 30s))
      << "the event sent before the window was shown";
  EXPECT_TRUE(pages.find("later")->ready());
  EXPECT_EQ(reports("later", "results"), 1u);

  // Hidden and shown again, it keeps the document it has.
  windows.hide("later");
  windows.present("later", 0);
  test::run_until([] { return false; }, 500ms);
  EXPECT_EQ(reports("later", "results"), 1u) << "loaded once";
  EXPECT_EQ(reports("first", "results"), 1u);
}

}  // namespace
}  // namespace zoplin::platform::gtk
