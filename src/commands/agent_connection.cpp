// The automatic agent connection and the user's connect and disconnect.
#include "commands/agent_connection.hpp"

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
  const char* connected;
  const char* failed;
};
constexpr Names kClaudeNames{"claude code", "claude"};
constexpr Names kCodexNames{"codex", "codex"};

void report(const Names& names, const Result<void>& installed) {
  if (installed) {
    util::log::infof("onboarding", "{} connected", names.connected);
    return;
  }
  util::log::infof("onboarding", "{} connect failed: {}", names.failed, installed.error());
  hooks::set_last_error(installed.error());
}

Result<void> record_choice(App& app, std::string_view source, bool disconnected) {
  auto conn = app.db().conn();
  return settings::set_disconnected_by_user(*conn, source, disconnected);
}

}  // namespace

void autoconnect_agents(App& app) {
  const Choices choices = user_choices(app);
  if (!choices.claude_disconnected && hooks::claude_present() && !hooks::claude_installed())
    report(kClaudeNames, hooks::install_claude(app));
  if (!choices.codex_disconnected && hooks::codex_present() && !hooks::codex_installed() &&
      !hooks::codex_taken_by_other())
    report(kCodexNames, hooks::install_codex(app));
}

Result<void> set_source_hooks(App& app, std::string_view source, bool enabled) {
  const bool claude = source == kClaude;
  if (!claude && source != kCodex) return Err{"unknown source: " + std::string(source)};
  if (enabled) {
    TRY(record_choice(app, source, false));
    return claude ? hooks::install_claude(app) : hooks::install_codex(app);
  }
  TRY(claude ? hooks::uninstall_claude() : hooks::uninstall_codex());
  return record_choice(app, source, true);
}

}  // namespace zoplin::commands
