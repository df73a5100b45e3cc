// The overlay under sway, through XWayland as the program runs there: each card lands in its
// corner of the output, and what the user types on the keyboard while it shows still goes to the
// terminal they type into (foot, a native Wayland client).
#include <chrono>
#include <filesystem>
#include <vector>

#include <gmock/gmock.h>

#include "desktop/main_loop.hpp"
#include "desktop/overlay_app_rig.hpp"
#include "desktop/wayland/card_corners.hpp"
#include "desktop/wayland/wayland_env.hpp"
#include "platform/gtk/gtk_main_thread.hpp"
#include "support/test_env.hpp"

namespace zoplin::test {
namespace {

using namespace std::chrono_literals;

// A virtual keyboard plugged in for a whole sequence of lines, typed at its pace into whatever
// holds the keyboard, as the user does: sway gives a newly plugged keyboard to the focused window,
// so a keyboard per line would hide a card that took the focus. After a short settling pause the
// first line is typed at once, each further one after `pause`.
Background type_lines(const std::vector<std::string>& lines, std::chrono::milliseconds pause) {
  std::vector<std::string> argv{"wtype", "-s", "200"};
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) argv.insert(argv.end(), {"-s", std::to_string(pause.count())});
    argv.insert(argv.end(), {lines[i], "-k", "Return"});
  }
  return Background(argv);
}

class SwayOverlay : public WaylandTest {
 protected:
  std::string typed() const { return read_file(typed_); }
  bool arrives(const std::string& line) {
    return run_until([&] { return typed().find(line + "\n") != std::string::npos; }, 6s);
  }

  TempDir dir_;
  std::filesystem::path typed_ = dir_.path() / "typed";
};

TEST_F(SwayOverlay, EachCardLandsInItsCornerAndTheTerminalKeepsTheKeyboard) {
  // The user types into a native terminal, which keeps each line it is given.
  Background foot({"foot", "sh", "-c", "exec cat > " + typed_.string()});
  ASSERT_TRUE(run_until([&] { return sway().focused_pid() == std::uint32_t(foot.pid()); }, 10s));
  ASSERT_TRUE(run_until([&] { return std::filesystem::exists(typed_); }, 10s));
  // The overlay's page loads hidden, as at start-up.
  platform::gtk::GtkMainThread main;
  OverlayAppRig rig(main);
  // While each card shows, the next line comes.
  Background keyboard =
      type_lines({"before", "during bottom_right", "during top_left"}, std::chrono::seconds(2));
  ASSERT_TRUE(arrives("before")) << "the terminal has: " << typed();
  for (const auto& c : kCardCorners) {
    SCOPED_TRACE(c.corner);
    show_in_corner(rig, c);
    // What the user types while the card shows still reaches the terminal.
    const std::string line = std::string("during ") + c.corner;
    ASSERT_EQ(typed().find(line), std::string::npos) << "the card came too late to be tested";
    EXPECT_TRUE(arrives(line)) << "the card took the keyboard; the terminal has: " << typed();
    EXPECT_EQ(sway().focused_pid(), std::uint32_t(foot.pid()));
    rig.dismiss();
  }
}

}  // namespace
}  // namespace zoplin::test
