// The rate-limited log of failed event writes and their daemon error.
#include "daemon/write_errors.hpp"

#include <mutex>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "daemon/server.hpp"
#include "util/log.hpp"

namespace zoplin::daemon {
namespace {

struct WriteErrors {
  std::mutex mutex;  // a leaf lock: nothing else is taken while it is held
  std::optional<std::chrono::steady_clock::time_point> last_line;
  int unlogged = 0;
  std::optional<std::string> shown;  // the daemon error a failed write set
};

WriteErrors& state() {
  static WriteErrors s;
  return s;
}

}  // namespace

void note_write(const Result<void>& outcome, std::string_view what) {
  auto& s = state();
  std::optional<std::string> line;
  std::optional<std::string> cleared;
  std::optional<std::string> shown;
  {
    std::lock_guard guard(s.mutex);
    if (outcome) {
      cleared = std::move(s.shown);
      s.shown.reset();
    } else {
      std::string text = fmt::format("could not store {}: {}", what, outcome.error());
      const auto now = std::chrono::steady_clock::now();
      if (!s.last_line || now - *s.last_line >= kWriteErrorLogInterval) {
        line = s.unlogged > 0 ? fmt::format("daemon {} ({} more failed writes)", text, s.unlogged)
                              : fmt::format("daemon {}", text);
        s.last_line = now;
        s.unlogged = 0;
      } else {
        ++s.unlogged;
      }
      s.shown = text;
      shown = std::move(text);
    }
  }
  // The error slot is a leaf lock of its own, so it is set after this one is released.
  if (cleared) clear_daemon_error(*cleared);
  if (shown) set_daemon_error(std::move(*shown));
  if (line) util::log::error("", *line);
}

void reset_write_errors() {
  auto& s = state();
  std::optional<std::string> shown;
  {
    std::lock_guard guard(s.mutex);
    s.last_line.reset();
    s.unlogged = 0;
    shown = std::move(s.shown);
    s.shown.reset();
  }
  if (shown) clear_daemon_error(*shown);
}

}  // namespace zoplin::daemon
