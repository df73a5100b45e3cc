// The session's compositor read from its environment, and the activator chosen for it.
#include "focus/session_activator.hpp"

#include <map>

#include <gmock/gmock.h>

#include "ewmh_stand_in.hpp"

namespace zoplin::focus {
namespace {

using test::Ewmh;

TEST(SessionActivator, TheCompositorDecidesTheWayWindowsAreRaised) {
  using Vars = std::map<std::string, std::string>;
  struct Case {
    const char* name;
    Vars vars;
    Compositor compositor;
    const char* method;
    bool unreachable;
  };
  // WAYLAND_DISPLAY or XDG_SESSION_TYPE=wayland is enough to make a Wayland session. SWAYSOCK
  // alone is not: with XDG_SESSION_TYPE=x11 beside it the answer stays x11.
  const Case cases[] = {
      {"an X11 session",
       {{"DISPLAY", ":0"}, {"XDG_CURRENT_DESKTOP", "GNOME"}},
       Compositor::x11,
       "ewmh",
       false},
      {"sway leaves its socket with nothing else set",
       {{"WAYLAND_DISPLAY", "wayland-1"}, {"SWAYSOCK", "/run/user/1000/sway-ipc.sock"}},
       Compositor::sway,
       "sway-ipc",
       false},
      {"an X11 program started from sway's config keeps SWAYSOCK, not WAYLAND_DISPLAY",
       {{"SWAYSOCK", "/run/user/1000/sway-ipc.sock"}, {"XDG_SESSION_TYPE", "x11"}},
       Compositor::x11,
       "ewmh",
       false},
      {"Hyprland",
       {{"XDG_SESSION_TYPE", "wayland"},
        {"HYPRLAND_INSTANCE_SIGNATURE", "abc_1_2"},
        {"XDG_CURRENT_DESKTOP", "Hyprland"}},
       Compositor::hyprland,
       "hyprland-ipc",
       false},
      {"Plasma",
       {{"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_CURRENT_DESKTOP", "KDE"}},
       Compositor::kwin,
       "ewmh",
       true},
      {"Ubuntu's GNOME lists itself second",
       {{"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_CURRENT_DESKTOP", "ubuntu:GNOME"}},
       Compositor::gnome,
       "ewmh",
       true},
      {"an empty SWAYSOCK is no sway",
       {{"WAYLAND_DISPLAY", "wayland-0"}, {"SWAYSOCK", ""}, {"XDG_CURRENT_DESKTOP", "weston"}},
       Compositor::other_wayland,
       "ewmh",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A variable that is not set gives nullopt, while one set to nothing gives an empty string.
    // The empty SWAYSOCK case needs the two kept apart.
    const Environment env = [&](const char* name) -> std::optional<std::string> {
      auto it = c.vars.find(name);
      if (it == c.vars.end()) return std::nullopt;
      return it->second;
    };
    EXPECT_EQ(compositor_of(env), c.compositor);
    auto activator = session_activator(compositor_of(env), env, [](std::optional<std::string> why) {
      return std::make_unique<Ewmh>(std::move(why));
    });
    EXPECT_EQ(activator->method(), c.method);
    EXPECT_EQ(activator->unreachable().has_value(), c.unreachable);
  }
}

}  // namespace
}  // namespace zoplin::focus
