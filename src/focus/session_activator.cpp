// The session's compositor from its environment, and the activator made for it.
#include "focus/session_activator.hpp"

#include <cctype>
#include <filesystem>
#include <string_view>

#include "focus/hyprland_terminal_activator.hpp"
#include "focus/kwin_terminal_activator.hpp"
#include "focus/sway_terminal_activator.hpp"
#include "platform/linux/wayland_compositor.hpp"

namespace zoplin::focus {
namespace {

// An empty variable counts as unset, so a SWAYSOCK exported with no value does not select sway.
bool set(const Environment& env, const char* name) {
  auto value = env(name);
  return value && !value->empty();
}

// Whether the colon-separated list holds `name`, compared without regard to case.
bool lists(const std::optional<std::string>& list, std::string_view name) {
  if (!list) return false;
  std::string_view rest(*list);
  while (!rest.empty()) {
    // Items are compared whole: in "ubuntu:GNOME" the second item matches "GNOME", while
    // "GNOME-Classic" alone does not, as its length differs. Without a colon, substr takes all
    // that is left.
    const auto colon = rest.find(':');
    const auto item = rest.substr(0, colon);
    if (item.size() == name.size()) {
      bool same = true;
      // std::tolower is undefined for negative values other than EOF, hence the casts for bytes
      // above 127 where char is signed.
      for (std::size_t i = 0; i < item.size() && same; ++i)
        same = std::tolower(static_cast<unsigned char>(item[i])) ==
               std::tolower(static_cast<unsigned char>(name[i]));
      if (same) return true;
    }
    // The last item must leave the loop here: npos + 1 wraps to 0, so nothing would be removed and
    // the loop would never end.
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return false;
}

}  // namespace

Compositor compositor_of(const Environment& env) {
  // An unset XDG_SESSION_TYPE compares unequal to "wayland". The comparison is exact, unlike the
  // one for the desktop names below.
  const bool wayland = set(env, "WAYLAND_DISPLAY") || env("XDG_SESSION_TYPE") == "wayland";
  if (!wayland) return Compositor::x11;
  // The compositors' own variables come before the desktop name, so a session with SWAYSOCK set is
  // sway whatever XDG_CURRENT_DESKTOP lists.
  if (set(env, "SWAYSOCK")) return Compositor::sway;
  if (set(env, "HYPRLAND_INSTANCE_SIGNATURE")) return Compositor::hyprland;
  const auto desktop = env("XDG_CURRENT_DESKTOP");
  if (lists(desktop, "KDE")) return Compositor::kwin;
  if (lists(desktop, "GNOME")) return Compositor::gnome;
  // Asked only once every variable has failed to name a compositor, because it looks for a process
  // rather than reading a name.
  if (platform::linux::session_weston_pid(env)) return Compositor::weston;
  return Compositor::other_wayland;
}

std::optional<std::string> unreachable_under(Compositor compositor) {
  switch (compositor) {
    case Compositor::x11:
    case Compositor::sway:
    case Compositor::hyprland:
      return std::nullopt;
    case Compositor::kwin:
      return "KWin's Wayland windows are not raised from here; only X11 windows can be";
    case Compositor::gnome:
      return "GNOME Shell lets no other program raise a Wayland window (not without an "
             "extension); only X11 windows can be";
    case Compositor::weston:
      // Its X window manager lists no windows and takes no activation requests.
      return "weston lets no other program raise a window, an X11 one included";
    case Compositor::other_wayland:
      return "this Wayland compositor offers no known way to raise another program's window; "
             "only X11 windows can be";
  }
  return std::nullopt;
}

std::unique_ptr<platform::TerminalActivator> session_activator(Compositor compositor,
                                                               const Environment& env,
                                                               const X11Activator& x11) {
  switch (compositor) {
    case Compositor::sway:
      // The compositor is an argument, so nothing here proves that the variable is set; an unset
      // one becomes an empty path handed to the activator.
      return std::make_unique<SwayTerminalActivator>(env("SWAYSOCK").value_or(""));
    case Compositor::hyprland:
      return std::make_unique<HyprlandTerminalActivator>(hyprland_socket(
          env("XDG_RUNTIME_DIR").value_or(""), env("HYPRLAND_INSTANCE_SIGNATURE").value_or("")));
    case Compositor::kwin: {
      // KWin raises its XWayland windows too, so it takes them all while its scripting answers;
      // the bus is asked at the first Go, not here.
      const auto runtime_dir = env("XDG_RUNTIME_DIR");
      const auto address = session_bus_address(env("DBUS_SESSION_BUS_ADDRESS"), runtime_dir);
      // With no bus address KWin's scripting cannot be reached, so the X11 activator serves alone,
      // told what it cannot raise. Otherwise the same activator, with the same text, is handed to
      // the KWin one as its fallback.
      if (address.empty()) return x11(unreachable_under(compositor));
      return std::make_unique<KwinTerminalActivator>(address,
                                                     runtime_dir && !runtime_dir->empty()
                                                         ? std::filesystem::path(*runtime_dir)
                                                         : std::filesystem::path("/tmp"),
                                                     x11(unreachable_under(compositor)));
    }
    default:
      // Takes x11, gnome, weston and other_wayland. For x11 the text is empty, so that activator
      // has no limit to report.
      return x11(unreachable_under(compositor));
  }
}

}  // namespace zoplin::focus
