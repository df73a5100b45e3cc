// The remote set-up text.
#include "commands/remote_setup.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "daemon/token.hpp"
#include "hooks/scripts.hpp"

namespace zoplin::commands {
namespace {

// Before the script. The remote machine forwards its port 4242 to ours through the SSH session;
// the text names the release port and script also in the development instance.
constexpr std::array kHead{
    "# Zoplin remote setup - paste this on the machine where you run Claude Code.",
    "# 1) SSH config on this computer (~/.ssh/config), so the remote can reach Zoplin:",
    "#      Host <your-host>",
    "#        RemoteForward 4242 127.0.0.1:4242",
    "#    Then reconnect.",
    "# 2) Paste everything below on the remote machine.",
    "",
    "mkdir -p ~/.zoplin && cat > ~/.zoplin/zoplin-hook.sh <<'ZOPLIN_HOOK_EOF'",
};

// After the token line. Claude Code's settings are edited the way this program edits local agent
// files: a copy kept as settings.json.bak, the new text written to a temporary file in the same
// directory, flushed, given the old file's mode, then renamed over it, so an interrupted run never
// leaves a truncated file.
constexpr std::array kTail{
    "",
    "python3 - <<'ZOPLIN_CFG_EOF'",
    "import json, os, shutil, tempfile",
    "p = os.path.realpath(os.path.expanduser('~/.claude/settings.json'))",
    "os.makedirs(os.path.dirname(p), exist_ok=True)",
    "cfg = {}",
    "if os.path.exists(p):",
    "    with open(p) as f:",
    "        cfg = json.load(f)          # stops here on malformed JSON; never overwrites it",
    "h = cfg.setdefault('hooks', {})",
    "cmd = 'ZOPLIN_REMOTE=1 ~/.zoplin/zoplin-hook.sh'",
    "for event, ep in (('UserPromptSubmit', 'wait/start'), ('Stop', 'wait/end'), "
    "('Notification', 'agent/blocked')):",
    "    entries = h.setdefault(event, [])",
    "    entries[:] = [e for e in entries",
    "                  if not any('zoplin-hook.sh' in x.get('command', '')",
    "                             for x in e.get('hooks', []))]      # replace ours, keep other "
    "hooks",
    "    entries.append({'hooks': [{'type': 'command', 'command': f'{cmd} {ep}'}]})",
    "fd, tmp = tempfile.mkstemp(prefix='.settings.json.', dir=os.path.dirname(p))",
    "try:",
    "    with os.fdopen(fd, 'w') as f:",
    "        json.dump(cfg, f, indent=2)",
    "        f.flush()",
    "        os.fsync(f.fileno())",
    "    if os.path.exists(p):",
    "        shutil.copy2(p, p + '.bak')",
    "        shutil.copymode(p, tmp)",
    "    os.replace(tmp, p)",
    "except BaseException:",
    "    os.unlink(tmp)",
    "    raise",
    "print('zoplin: hooks installed in', p)",
    "ZOPLIN_CFG_EOF",
    "",
};

bool lowercase_hex(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
  });
}

bool has_line(std::string_view text, std::string_view line) {
  while (!text.empty()) {
    auto nl = text.find('\n');
    std::string_view current = text.substr(0, nl);
    if (!current.empty() && current.back() == '\r') current.remove_suffix(1);
    if (current == line) return true;
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return false;
}

}  // namespace

Result<std::string> remote_setup_text(std::string_view token, std::string_view script) {
  if (!lowercase_hex(token)) return Err{"daemon token not ready"};
  if (has_line(script, kHookDelimiter))
    return Err{fmt::format("hook script holds the line {}", kHookDelimiter)};
  std::string out;
  for (const char* line : kHead) out.append(line).push_back('\n');
  out.append(script);
  if (!script.empty() && script.back() != '\n') out.push_back('\n');
  out.append(kHookDelimiter).push_back('\n');
  out.append("chmod 755 ~/.zoplin/zoplin-hook.sh\n");
  out.append(fmt::format(
      "printf '%s' '{}' > ~/.zoplin/daemon_token && chmod 600 ~/.zoplin/daemon_token\n", token));
  for (std::size_t i = 0; i < kTail.size(); ++i) {
    out.append(kTail[i]);
    if (i + 1 < kTail.size()) out.push_back('\n');
  }
  return out;
}

Result<std::string> get_remote_setup(App& app) {
  const std::string token(daemon::auth::token());
  if (token.empty()) return Err{"daemon token not ready"};
  TRY_ASSIGN(std::string script, hooks::bundled_hook_script(app));
  return remote_setup_text(token, script);
}

}  // namespace zoplin::commands
