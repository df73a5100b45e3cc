// Weston's desktop-shell panel: which edge of every output it takes and how thick it is. Weston
// tells X clients nothing of it (no _NET_WORKAREA), so their work area is the whole monitor, part
// of which the panel covers; the panel is learnt from the compositor's own configuration, read
// as weston 10 and its shell client read it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/geometry.hpp"

namespace zoplin::platform::linux {

enum class PanelEdge { top, bottom, left, right };

struct WestonPanel {
  PanelEdge edge = PanelEdge::top;
  // Across the edge, in the output's logical pixels.
  int thickness = 0;
  bool operator==(const WestonPanel&) const = default;
};

// The variables a lookup reads; nothing for an unset one.
using Environment = std::function<std::optional<std::string>(const char*)>;

// The files weston tries for its configuration, in its order, from its command line (argv[0]
// first) and environment: the --config/-c file itself when absolute, else that name (weston.ini
// by default) in $XDG_CONFIG_HOME, ~/.config and each $XDG_CONFIG_DIRS (/etc/xdg)'s weston/.
// Weston reads the first that opens. None under --no-config.
std::vector<std::string> weston_config_candidates(const std::vector<std::string>& argv,
                                                  const Environment& env);

// The panel of a weston run with `argv` and the configuration `ini` (nothing when it read none):
// [shell] panel-position (top by default; none, or a word weston does not know, draws no panel),
// 32 pixels high, or as wide as its clock (clock-format) on a side. A file weston cannot parse
// counts as none read, as it does. Nothing when no panel is drawn or the shell is not weston's
// desktop shell with its own client, whose panel is not known here.
std::optional<WestonPanel> weston_panel_of(const std::vector<std::string>& argv,
                                           const std::optional<std::string>& ini);

// Whether the compositor behind the session's Wayland socket ($WAYLAND_DISPLAY under
// $XDG_RUNTIME_DIR) is weston; connects to it once, briefly.
bool session_is_weston(const Environment& env);

// The panel of the session's compositor: the peer of the Wayland socket ($WAYLAND_DISPLAY under
// $XDG_RUNTIME_DIR), when it is weston, with the configuration it found by its own command line
// and environment (ours where its environment cannot be read). Nothing when the compositor is
// not weston, draws no panel, or cannot be asked; connects to the compositor once, briefly.
std::optional<WestonPanel> session_weston_panel(const Environment& env);

// The frame without the panel's edge.
Rect outside_panel(const Rect& frame, const WestonPanel& panel);

}  // namespace zoplin::platform::linux
