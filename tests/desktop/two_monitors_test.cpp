// Two monitors side by side, of different sizes, on Xorg's dummy driver (Xvfb has a single RandR
// output, and GDK leaves out monitors without one): GDK reports both frames, each monitor's
// identity is read from the EDID of its output, and the real overlay panel lands 20 pixels in
// from each corner of whichever monitor is chosen.
// GoogleTest first: Xlib's macros (None, Bool) would rename its types.
#include <gmock/gmock.h>
// clang-format off
#include <gtk/gtk.h>
#include <gdk/gdkx.h>
#include <X11/Xatom.h>
#include <X11/extensions/Xrandr.h>
// clang-format on

#include <cstdlib>
#include <memory>
#include <string>

#include "context/build_config.hpp"
#include "desktop/corner_rig.hpp"
#include "desktop/desktop_env.hpp"
#include "desktop/main_loop.hpp"
#include "platform/gtk/gtk_monitors.hpp"
#include "support/x_session.hpp"
#include "util/process.hpp"

namespace zoplin::platform::gtk {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Screen {
  const char* output;
  GdkRectangle frame;
  const char* edid;  // a fixture block of tests/fixtures/edid
  std::uint32_t vendor, model, serial;
  const char* name;
};

// "ZTA" 0x1234 serial 0xC0FFEE and "ZTB" 0xBEEF serial 7, each with a product name.
const Screen kScreens[] = {
    {"DUMMY0", {0, 0, 1280, 800}, "left.bin", 0x6a81, 0x1234, 0xc0ffee, "ZT LEFT"},
    {"DUMMY1", {1280, 0, 1024, 768}, "right.bin", 0x6a82, 0xbeef, 7, "ZT RIGHT"},
};

std::string run(const std::vector<std::string>& argv) {
  util::RunOptions options;
  options.timeout = 10s;
  auto out = util::run_process(argv, options);
  if (!out) return out.error();
  if (out->success()) return "";
  std::string line;
  for (const auto& a : argv) line += a + " ";
  return line + "failed: " + out->err;
}

// The second output gets the smaller mode, right of the first; both keep the top edge. The dummy
// driver calls an output connected once it has a mode, but says so only when the outputs are
// probed again (a plain query does it), and GDK leaves out disconnected outputs.
std::string lay_out_screens() {
  if (auto e = run({"xrandr", "--addmode", "DUMMY1", "1024x768"}); !e.empty()) return e;
  if (auto e =
          run({"xrandr", "--fb", "2304x800", "--output", "DUMMY0", "--mode", "1280x800", "--pos",
               "0x0", "--primary", "--output", "DUMMY1", "--mode", "1024x768", "--pos", "1280x0"});
      !e.empty())
    return e;
  return run({"xrandr", "--query"});
}

// Gives each output its fixture EDID block, as a monitor's driver does.
std::string set_edids(Display* dpy) {
  Window root = DefaultRootWindow(dpy);
  std::unique_ptr<XRRScreenResources, decltype(&XRRFreeScreenResources)> res(
      XRRGetScreenResourcesCurrent(dpy, root), &XRRFreeScreenResources);
  if (!res) return "no screen resources";
  const Atom edid = XInternAtom(dpy, "EDID", False);
  int set = 0;
  for (int i = 0; i < res->noutput; ++i) {
    std::unique_ptr<XRROutputInfo, decltype(&XRRFreeOutputInfo)> info(
        XRRGetOutputInfo(dpy, res.get(), res->outputs[i]), &XRRFreeOutputInfo);
    for (const auto& s : kScreens) {
      if (!info || info->name != std::string(s.output)) continue;
      const auto blob =
          test::read_file(fs::path(build::kSourceDir) / "tests/fixtures/edid" / s.edid);
      if (blob.size() != 128) return std::string("fixture ") + s.edid + " is not one EDID block";
      XRRChangeOutputProperty(dpy, res->outputs[i], edid, XA_INTEGER, 8, PropModeReplace,
                              reinterpret_cast<const unsigned char*>(blob.data()),
                              static_cast<int>(blob.size()));
      ++set;
    }
  }
  XSync(dpy, False);
  return set == 2 ? "" : "the dummy server has no outputs DUMMY0 and DUMMY1";
}

class TwoMonitors : public test::DesktopTest {
 protected:
  void SetUp() override {
    test::DesktopTest::SetUp();
    if (IsSkipped()) return;
    std::string why = test::xorg_dummy_unavailable();
    if (why.empty() && !test::on_path("xrandr"))
      why = "xrandr is missing (scripts/bootstrap installs x11-xserver-utils)";
    if (!why.empty()) {
      // On CI scripts/bootstrap installs the server: its absence is a failure there.
      if (std::getenv("CI")) FAIL() << why;
      GTEST_SKIP() << why;
    }
    session_ = std::make_unique<test::XSession>(test::XServer::xorg_dummy);
    ASSERT_EQ(lay_out_screens(), "");
    // The desktop's GDK display becomes this server's for the test, as if the program ran there.
    display_ = gdk_display_open(session_->display().c_str());
    ASSERT_NE(display_, nullptr);
    ASSERT_EQ(set_edids(GDK_DISPLAY_XDISPLAY(display_)), "");
    previous_ = gdk_display_get_default();
    gdk_display_manager_set_default_display(gdk_display_manager_get(), display_);
  }
  void TearDown() override {
    if (previous_) gdk_display_manager_set_default_display(gdk_display_manager_get(), previous_);
    // Closed before its server goes, which GDK would take for a lost display and exit.
    if (display_) gdk_display_close(display_);
    session_.reset();
  }

  std::unique_ptr<test::XSession> session_;
  GdkDisplay* display_ = nullptr;
  GdkDisplay* previous_ = nullptr;
};

TEST_F(TwoMonitors, BothAreSeenWithTheirIdentityAndTheOverlayTakesEachCornerOfEach) {
  ASSERT_TRUE(test::run_until([&] { return gdk_display_get_n_monitors(display_) == 2; }, 5s))
      << "GDK sees " << gdk_display_get_n_monitors(display_) << " monitor(s)";
  const auto monitors = GtkMonitors().list();
  ASSERT_EQ(monitors.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    const auto& want = kScreens[i];
    const auto& m = monitors[i];
    SCOPED_TRACE(want.output);
    EXPECT_EQ(m.frame.x, want.frame.x);
    EXPECT_EQ(m.frame.y, want.frame.y);
    EXPECT_EQ(m.frame.width, want.frame.width);
    EXPECT_EQ(m.frame.height, want.frame.height);
    EXPECT_EQ(m.vendor, want.vendor);
    EXPECT_EQ(m.model, want.model);
    EXPECT_EQ(m.serial, want.serial);
    EXPECT_EQ(m.name, want.name);
    EXPECT_NE(m.number, 0u);
  }
  EXPECT_TRUE(monitors[0].primary);

  test::CornerRig rig;
  const auto displays = rig.displays();
  ASSERT_EQ(displays.size(), 2u);
  ASSERT_NE(displays[0].id, displays[1].id);
  for (const auto& on : displays) rig.expect_each_corner(on);
}

}  // namespace
}  // namespace zoplin::platform::gtk
