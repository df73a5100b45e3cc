// Launch at login through an XDG autostart entry, $XDG_CONFIG_HOME/autostart/<app id>.desktop
// (~/.config by default), written atomically.
#pragma once

#include <filesystem>
#include <string>

#include "platform/login_launch.hpp"

namespace zoplin::platform::linux {

// The Exec= value that runs `program` with no arguments: the path quoted and escaped as
// freedesktop.org's desktop entry format wants it; an error for a path with a control character.
Result<std::string> exec_value(const std::filesystem::path& program);

class XdgAutostart final : public LoginLaunch {
 public:
  // `program` is the executable to start (the running one, resolved, by default).
  explicit XdgAutostart(std::string app_id, std::filesystem::path program = {});

  Result<void> enable() override;
  Result<void> disable() override;
  bool is_enabled() const override;
  // Where the entry goes; an error without HOME and XDG_CONFIG_HOME.
  Result<std::filesystem::path> entry_path() const;

 private:
  std::string app_id_;
  std::filesystem::path program_;
};

}  // namespace zoplin::platform::linux
