// A SessionEvents that writes every call as one line of text, for tables of expected calls.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "daemon/session_events.hpp"

namespace zoplin::test {

class RecordingSessions final : public daemon::SessionEvents {
 public:
  void on_wait_start(const std::string& session_id, std::optional<std::string> project,
                     std::optional<std::uint32_t> ppid, std::optional<focus::tmux::TmuxRef> tmux,
                     const std::string& source) override {
    std::string pane = "-";
    if (tmux) pane = fmt::format("{}|{}", tmux->socket, tmux->pane);
    add(fmt::format("wait_start {} project={} ppid={} tmux={} source={}", session_id, opt(project),
                    ppid ? std::to_string(*ppid) : "-", pane, source));
  }
  void on_wait_end(const std::string& session_id) override {
    add(fmt::format("wait_end {}", session_id));
  }
  void on_agent_ready(const std::string& source, std::optional<std::string> project,
                      std::optional<std::uint32_t> ppid) override {
    add(fmt::format("agent_ready {} project={} ppid={}", source, opt(project),
                    ppid ? std::to_string(*ppid) : "-"));
  }
  void on_agent_blocked(const std::string& session_id,
                        std::optional<std::string> message) override {
    add(fmt::format("agent_blocked {} message={}", session_id, opt(message)));
  }

  std::vector<std::string> calls() const {
    std::lock_guard g(mutex_);
    return calls_;
  }

 private:
  // An absent value prints as "-", a present one in angle brackets so the empty text shows.
  static std::string opt(const std::optional<std::string>& v) { return v ? "<" + *v + ">" : "-"; }
  void add(std::string line) {
    std::lock_guard g(mutex_);
    calls_.push_back(std::move(line));
  }
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
};

}  // namespace zoplin::test
