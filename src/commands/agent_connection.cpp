// The automatic agent connection and the user's connect and disconnect.
#include "commands/agent_connection.hpp"

#include <map>
#include <mutex>
#include <string>

#include "commands/switch_lanes.hpp"
#include "db/db.hpp"
#include "hooks/claude.hpp"
#include "hooks/codex.hpp"
#include "hooks/connect_backoff.hpp"
#include "hooks/scripts.hpp"
#include "settings/disconnected.hpp"
#include "util/log.hpp"

namespace zoplin::commands {
namespace {

constexpr std::string_view kClaude = "claude_code";
constexpr std::string_view kCodex = "codex";

// Read under the Db lock, which is released before any agent file is touched.
bool disconnected_by_user(App& app, std::string_view source) {
  auto conn = app.db().conn();
  return settings::disconnected_by_user(*conn, source);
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

// One automatic try of an agent's install, unless the same failure on the same file is still
// waiting out its delay; a repeat of a failure is not logged again (the hook error still holds it).
template <class Install>
void try_install(App& app, const Names& names, const std::optional<std::filesystem::path>& file,
                 Install install) {
  auto& backoff = *app.state<hooks::ConnectBackoff>();
  const hooks::FileIdentity before = file ? hooks::identity_of(*file) : hooks::FileIdentity{};
  const util::SysTime now = app.clock().now();
  if (!backoff.due(names.source, before, now)) return;
  Result<void> installed = install();
  if (installed) {
    backoff.succeeded(names.source);
  } else if (!backoff.failed(names.source, before, installed.error(), now)) {
    return;
  }
  report(names, installed);
}

Result<void> record_choice(App& app, std::string_view source, bool disconnected) {
  auto conn = app.db().conn();
  return settings::set_disconnected_by_user(*conn, source, disconnected);
}

}  // namespace

void autoconnect_agents(App& app) {
  auto& lanes = switch_lanes(app);
  // Each agent under its switch's lock, the user's choice read inside it: a disconnect from the
  // panel runs wholly before this look or wholly after this install, never in between.
  {
    auto held = lanes.claude_code->hold();
    if (!disconnected_by_user(app, kClaude) && hooks::claude_present(app) &&
        !hooks::claude_installed(app))
      try_install(app, kClaudeNames, hooks::claude_settings_path(app),
                  [&app] { return hooks::install_claude(app); });
  }
  auto held = lanes.codex->hold();
  if (!disconnected_by_user(app, kCodex) && hooks::codex_present(app) &&
      !hooks::codex_installed(app) && !hooks::codex_taken_by_other(app))
    try_install(app, kCodexNames, hooks::codex_config_path(app),
                [&app] { return hooks::install_codex(app); });
}

Result<void> set_source_hooks(App& app, std::string_view source, bool enabled) {
  const bool claude = source == kClaude;
  if (!claude && source != kCodex) return Err{"unknown source: " + std::string(source)};
  if (enabled) {
    TRY(record_choice(app, source, false));
    TRY(claude ? hooks::install_claude(app) : hooks::install_codex(app));
    stored_failures().installed(source);
    app.state<hooks::ConnectBackoff>()->succeeded(source);
    return ok();
  }
  TRY(claude ? hooks::uninstall_claude(app) : hooks::uninstall_codex(app));
  return record_choice(app, source, true);
}

}  // namespace zoplin::commands
