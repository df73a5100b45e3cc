// The automatic agent connection and the user's connect and disconnect.
#include "commands/agent_connection.hpp"

#include <map>
#include <mutex>
#include <string>

#include "db/db.hpp"
#include "hooks/claude.hpp"
#include "hooks/codex.hpp"
#include "hooks/scripts.hpp"
#include "settings/disconnected.hpp"
#include "util/log.hpp"

namespace zoplin::commands {
namespace {

constexpr std::string_view kClaude = "claude_code";
constexpr std::string_view kCodex = "codex";

struct Choices {
  bool claude_disconnected = false;
  bool codex_disconnected = false;
};

// Read under the lock, which is released before any agent file is touched.
Choices user_choices(App& app) {
  auto conn = app.db().conn();
  return {settings::disconnected_by_user(*conn, kClaude),
          settings::disconnected_by_user(*conn, kCodex)};
}

// The log names an agent one way when it connected and another when it failed ("claude code
// connected", "claude connect failed: …").
struct Names {
  std::string_view source;
  const char* connected;
  const char* failed;
};
constexpr Names kClaudeNames{kClaude, "claude code", "claude"};
constexpr Names kCodexNames{kCodex, "codex", "codex"};

// The failure each agent last stored as the hook error, so that the agent's next successful
// install takes it back out (the health view must not stay red once the problem is fixed), while
// the other agent's failure stays. Process-wide, as the error slot is.
class StoredFailures {
 public:
  // The slot's own lock is taken after this one is released: no two locks are held together.
  void failed(std::string_view source, const std::string& text) {
    {
      std::lock_guard guard(mutex_);
      by_source_[std::string(source)] = text;
    }
    hooks::set_last_error(text);
  }
  void installed(std::string_view source) {
    std::string text;
    {
      std::lock_guard guard(mutex_);
      auto it = by_source_.find(source);
      if (it == by_source_.end()) return;
      text = std::move(it->second);
      by_source_.erase(it);
    }
    hooks::clear_last_error(text);
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::string, std::less<>> by_source_;
};

StoredFailures& stored_failures() {
  static StoredFailures failures;
  return failures;
}

void report(const Names& names, const Result<void>& installed) {
  if (installed) {
    util::log::infof("onboarding", "{} connected", names.connected);
    stored_failures().installed(names.source);
    return;
  }
  util::log::infof("onboarding", "{} connect failed: {}", names.failed, installed.error());
  stored_failures().failed(names.source, installed.error());
}

Result<void> record_choice(App& app, std::string_view source, bool disconnected) {
  auto conn = app.db().conn();
  return settings::set_disconnected_by_user(*conn, source, disconnected);
}

}  // namespace

void autoconnect_agents(App& app) {
  const Choices choices = user_choices(app);
  if (!choices.claude_disconnected && hooks::claude_present(app) && !hooks::claude_installed(app))
    report(kClaudeNames, hooks::install_claude(app));
  if (!choices.codex_disconnected && hooks::codex_present(app) && !hooks::codex_installed(app) &&
      !hooks::codex_taken_by_other(app))
    report(kCodexNames, hooks::install_codex(app));
}

Result<void> set_source_hooks(App& app, std::string_view source, bool enabled) {
  const bool claude = source == kClaude;
  if (!claude && source != kCodex) return Err{"unknown source: " + std::string(source)};
  if (enabled) {
    TRY(record_choice(app, source, false));
    TRY(claude ? hooks::install_claude(app) : hooks::install_codex(app));
    stored_failures().installed(source);
    return ok();
  }
  TRY(claude ? hooks::uninstall_claude(app) : hooks::uninstall_codex(app));
  return record_choice(app, source, true);
}

}  // namespace zoplin::commands
