// An EWMH activator as the desktop would make it for session_activator's fallback, carrying
// what it is told it cannot reach; it finds and raises nothing.
#pragma once

#include <optional>
#include <string>

#include "platform/terminal_activator.hpp"

namespace zoplin::test {

class Ewmh final : public platform::TerminalActivator {
 public:
  explicit Ewmh(std::optional<std::string> why) : why_(std::move(why)) {}
  bool on_display() const override { return true; }
  Result<std::optional<platform::FoundWindow>> first_window(const std::vector<platform::Candidate>&,
                                                            platform::Deadline) override {
    return std::optional<platform::FoundWindow>();
  }
  bool activate(platform::WindowId, platform::Deadline) override { return false; }
  bool is_active(platform::WindowId, platform::Deadline) override { return false; }
  std::string method() const override { return "ewmh"; }
  std::optional<std::string> unreachable() const override { return why_; }

 private:
  std::optional<std::string> why_;
};

}  // namespace zoplin::test
