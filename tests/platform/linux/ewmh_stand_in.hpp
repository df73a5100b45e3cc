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
  std::optional<platform::WindowId> window_of(std::uint32_t,
                                              std::optional<platform::WindowId>) override {
    return std::nullopt;
  }
  bool activate(platform::WindowId) override { return false; }
  bool is_active(platform::WindowId) override { return false; }
  std::string method() const override { return "ewmh"; }
  std::optional<std::string> unreachable() const override { return why_; }

 private:
  std::optional<std::string> why_;
};

}  // namespace zoplin::test
