// Writing and removing the autostart entry.
#include "platform/linux/xdg_autostart.hpp"

#include <system_error>

#include <fmt/format.h>

#include "platform/linux/install_layout.hpp"
#include "util/files.hpp"
#include "util/system.hpp"

namespace zoplin::platform::linux {
namespace fs = std::filesystem;

Result<std::string> exec_value(const fs::path& program) {
  std::string quoted = "\"";
  for (char c : program.string()) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
      return Err{"the program's path holds a control character"};
    // Inside the quotes ", `, $ and \ take a backslash; then the string value's own escaping
    // doubles every backslash, and a field code's % is doubled.
    if (c == '"' || c == '`' || c == '$') quoted += "\\\\";
    if (c == '\\') quoted += "\\\\\\";
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

XdgAutostart::XdgAutostart(std::string app_id, fs::path program)
    : app_id_(std::move(app_id)), program_(std::move(program)) {}

Result<fs::path> XdgAutostart::entry_path() const {
  // A relative XDG_CONFIG_HOME is invalid by the base-directory rules and is ignored.
  fs::path config;
  auto xdg = util::env_var("XDG_CONFIG_HOME");
  auto home = util::env_var("HOME");
  if (xdg && xdg->starts_with('/'))
    config = *xdg;
  else if (home && !home->empty())
    config = fs::path(*home) / ".config";
  else
    return Err{"no configuration directory: HOME and XDG_CONFIG_HOME are unset"};
  return config / "autostart" / (app_id_ + ".desktop");
}

Result<void> XdgAutostart::enable() {
  fs::path program = program_;
  std::error_code ec;
  if (program.empty()) program = fs::canonical("/proc/self/exe", ec);
  if (ec) return Err{fmt::format("the running executable cannot be resolved: {}", ec.message())};
  // A per-user install runs through its `current` link, so an update does not strand the entry.
  TRY_ASSIGN(auto exec, exec_value(install_layout::launcher_for(program)));
  TRY_ASSIGN(auto path, entry_path());
  fs::create_directories(path.parent_path(), ec);
  if (ec)
    return Err{fmt::format("cannot create {}: {}", path.parent_path().string(), ec.message())};
  const std::string entry = fmt::format(
      "[Desktop Entry]\nType=Application\nName=Zoplin\nExec={}\nTerminal=false\n"
      "X-GNOME-Autostart-enabled=true\n",
      exec);
  return util::files::write_atomic(path, entry, 0644);
}

Result<void> XdgAutostart::disable() {
  TRY_ASSIGN(auto path, entry_path());
  std::error_code ec;
  fs::remove(path, ec);
  if (ec) return Err{fmt::format("cannot remove {}: {}", path.string(), ec.message())};
  return ok();
}

bool XdgAutostart::is_enabled() const {
  auto path = entry_path();
  std::error_code ec;
  return path && fs::is_regular_file(*path, ec);
}

}  // namespace zoplin::platform::linux
