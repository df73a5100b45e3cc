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
                     std::optional<focus::ancestry::Lineage> ppid,
                     std::optional<focus::tmux::TmuxRef> tmux, const std::string& source) override {
    std::string pane = "-";
    if (tmux) pane = fmt::format("{}|{}", tmux->socket, tmux->pane);
    add(fmt::format("wait_start {} project={} ppid={} tmux={} source={}", session_id, opt(project),
                    ppid ? std::to_string(ppid->pid) : "-", pane, source));
    if (ppid) keep(*ppid);
  }
  void on_wait_end(const std::string& session_id) override {
    add(fmt::format("wait_end {}", session_id));
  }
  void on_agent_ready(const std::string& source, std::optional<std::string> project,
                      std::optional<focus::ancestry::Lineage> ppid) override {
    add(fmt::format("agent_ready {} project={} ppid={}", source, opt(project),
                    ppid ? std::to_string(ppid->pid) : "-"));
    if (ppid) keep(*ppid);
  }
  void on_agent_blocked(const std::string& session_id,
                        std::optional<std::string> message) override {
    add(fmt::format("agent_blocked {} message={}", session_id, opt(message)));
  }

  std::vector<std::string> calls() const {
    std::lock_guard g(mutex_);
    return calls_;
  }
  // The reported processes with the lineage the route took, in the order of the calls.
  std::vector<focus::ancestry::Lineage> lineages() const {
    std::lock_guard g(mutex_);
    return lineages_;
  }

 private:
  // An absent value prints as "-", a present one in angle brackets so the empty text shows.
  static std::string opt(const std::optional<std::string>& v) { return v ? "<" + *v + ">" : "-"; }
  void add(std::string line) {
    std::lock_guard g(mutex_);
    calls_.push_back(std::move(line));
  }
  void keep(focus::ancestry::Lineage lineage) {
    std::lock_guard g(mutex_);
    lineages_.push_back(std::move(lineage));
  }
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
  std::vector<focus::ancestry::Lineage> lineages_;
};

}  // namespace zoplin::test
