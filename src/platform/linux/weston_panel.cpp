// weston.ini read by weston 10's rules (shared/config-parser.c, clients/desktop-shell.c), and the
// compositor found behind the Wayland socket.
#include "platform/linux/weston_panel.hpp"

#include <cctype>
#include <filesystem>
#include <string_view>
#include <utility>

#include "platform/linux/wayland_compositor.hpp"
#include "util/files.hpp"

namespace zoplin::platform::linux {
namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;
using Sections = std::vector<std::pair<std::string, Entries>>;

constexpr std::size_t kMaxFile = std::size_t{1} << 20;

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// Weston's parse: a section header is the whole line, its ']' last before the line's end; a key
// is everything before '=' (spaces count); the value is trimmed. Anything else but a comment or
// an empty line fails the whole file.
std::optional<Sections> parse_ini(std::string_view text) {
  Sections sections;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const bool ended = end != std::string_view::npos;
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(ended ? end + 1 : text.size());
    if ((line.empty() && ended) || line.starts_with('#')) continue;
    if (line.starts_with('[')) {
      const auto close = line.find(']');
      if (close == std::string_view::npos || close + 1 != line.size() || !ended)
        return std::nullopt;
      sections.emplace_back(std::string(line.substr(1, close - 1)), Entries{});
      continue;
    }
    const auto eq = line.find('=');
    if (eq == std::string_view::npos || eq == 0 || sections.empty()) return std::nullopt;
    sections.back().second.emplace_back(std::string(line.substr(0, eq)),
                                        std::string(trimmed(line.substr(eq + 1))));
  }
  return sections;
}

// The first section of the name, and in it the first entry of the key, as weston looks them up.
std::optional<std::string> value_of(const std::optional<Sections>& config, std::string_view section,
                                    std::string_view key) {
  if (!config) return std::nullopt;
  for (const auto& [name, entries] : *config) {
    if (name != section) continue;
    for (const auto& [k, v] : entries)
      if (k == key) return v;
    return std::nullopt;
  }
  return std::nullopt;
}

// A string option's last value on weston's command line: --name=value, --name value, -cvalue or
// -c value.
std::optional<std::string> option_of(const std::vector<std::string>& argv, std::string_view name,
                                     char short_name = 0) {
  std::optional<std::string> value;
  const std::string long_form = "--" + std::string(name);
  for (std::size_t i = 1; i < argv.size(); ++i) {
    const std::string& arg = argv[i];
    const bool has_next = i + 1 < argv.size();
    if (arg.starts_with(long_form + "=")) {
      value = arg.substr(long_form.size() + 1);
    } else if (arg == long_form && has_next) {
      value = argv[++i];
    } else if (short_name != 0 && arg.size() >= 2 && arg[0] == '-' && arg[1] == short_name) {
      if (arg.size() > 2)
        value = arg.substr(2);
      else if (has_next)
        value = argv[++i];
    }
  }
  return value;
}

std::string file_name(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

// The thickness of a side panel: its clock's width (weston's default clock shows minutes).
int side_width(const std::optional<std::string>& clock_format) {
  if (clock_format == "none") return 32;
  if (clock_format == "seconds") return 170;
  return 150;
}

std::vector<std::string> split(std::string_view text, char separator) {
  std::vector<std::string> out;
  while (!text.empty()) {
    const auto end = text.find(separator);
    out.emplace_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return out;
}

}  // namespace

std::vector<std::string> weston_config_candidates(const std::vector<std::string>& argv,
                                                  const Environment& env) {
  for (std::size_t i = 1; i < argv.size(); ++i)
    if (argv[i] == "--no-config") return {};
  const std::string name = option_of(argv, "config", 'c').value_or("weston.ini");
  if (name.starts_with('/')) return {name};
  std::vector<std::string> out;
  if (auto home = env("XDG_CONFIG_HOME")) out.push_back(*home + "/" + name);
  if (auto home = env("HOME")) out.push_back(*home + "/.config/" + name);
  const std::string dirs = env("XDG_CONFIG_DIRS").value_or("/etc/xdg");
  for (const auto& dir : split(dirs, ':'))
    out.push_back(std::string(dir).append("/weston/").append(name));
  return out;
}

std::optional<WestonPanel> weston_panel_of(const std::vector<std::string>& argv,
                                           const std::optional<std::string>& ini) {
  const auto config = ini ? parse_ini(*ini) : std::nullopt;
  const auto shell = option_of(argv, "shell")
                         .value_or(value_of(config, "core", "shell").value_or("desktop-shell.so"));
  if (file_name(shell) != "desktop-shell.so") return std::nullopt;
  if (auto client = value_of(config, "shell", "client");
      client && file_name(*client) != "weston-desktop-shell")
    return std::nullopt;
  const auto position = value_of(config, "shell", "panel-position").value_or("top");
  if (position == "top") return WestonPanel{PanelEdge::top, 32};
  if (position == "bottom") return WestonPanel{PanelEdge::bottom, 32};
  const int width = side_width(value_of(config, "shell", "clock-format"));
  if (position == "left") return WestonPanel{PanelEdge::left, width};
  if (position == "right") return WestonPanel{PanelEdge::right, width};
  return std::nullopt;
}

std::optional<WestonPanel> session_weston_panel(const Environment& env) {
  const auto pid = session_weston_pid(env);
  if (!pid) return std::nullopt;
  const std::string proc = "/proc/" + std::to_string(*pid) + "/";
  auto cmdline = util::files::read_all(proc + "cmdline", kMaxFile);
  if (!cmdline) return std::nullopt;
  const auto argv = split(*cmdline, '\0');
  // Weston's environment, which may be another user's to read: then the session's, ours.
  Environment weston_env = env;
  if (auto variables = util::files::read_all(proc + "environ", kMaxFile)) {
    weston_env = [vars = split(*variables, '\0')](const char* name) -> std::optional<std::string> {
      const std::string prefix = std::string(name) + "=";
      for (const auto& var : vars)
        if (var.starts_with(prefix)) return var.substr(prefix.size());
      return std::nullopt;
    };
  }
  std::optional<std::string> ini;
  for (const auto& candidate : weston_config_candidates(argv, weston_env)) {
    std::error_code ec;
    if (!std::filesystem::exists(candidate, ec)) continue;
    // Weston takes the first file that opens; one it cannot read as a file, it reads as none.
    if (auto text = util::files::read_all(candidate, kMaxFile)) ini = std::move(*text);
    break;
  }
  return weston_panel_of(argv, ini);
}

Rect outside_panel(const Rect& frame, const WestonPanel& panel) {
  Rect out = frame;
  const double t = panel.thickness;
  switch (panel.edge) {
    case PanelEdge::top:
      out.y += t;
      [[fallthrough]];
    case PanelEdge::bottom:
      out.height -= t;
      break;
    case PanelEdge::left:
      out.x += t;
      [[fallthrough]];
    case PanelEdge::right:
      out.width -= t;
      break;
  }
  return out;
}

}  // namespace zoplin::platform::linux
