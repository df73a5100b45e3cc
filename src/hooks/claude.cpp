// Reading and rewriting Claude Code's settings file under the agent-file lock.
#include "hooks/claude.hpp"

#include <array>
#include <system_error>

#include <fmt/format.h>

#include "context/instance.hpp"
#include "hooks/agent_lock.hpp"
#include "hooks/scripts.hpp"
#include "util/exact_json.hpp"
#include "util/files.hpp"

namespace zoplin::hooks {
namespace fs = std::filesystem;
namespace {

// One hook to keep in the settings: the key under "hooks", and the argument that follows the
// command prefix for it, as in "<prefix> wait/start".
struct EventRow {
  const char* event;
  const char* endpoint;
};
constexpr std::array<EventRow, 3> kEvents{{
    {"UserPromptSubmit", "wait/start"},
    {"Stop", "wait/end"},
    {"Notification", "agent/blocked"},
}};

// Settings files are small; the cap keeps a wrong file from being read whole into memory.
constexpr std::size_t kSettingsCap = 16u << 20;

// The script name is searched for anywhere in the command, so a hook is still recognised when its
// directory, quoting, port assignment or endpoint differs from what would be written today. That
// lets an install update an old entry instead of adding a second one.
bool is_ours(const json& hook, std::string_view script) {
  if (!hook.is_object()) return false;
  auto it = hook.find("command");
  return it != hook.end() && it->is_string() &&
         it->get_ref<const std::string&>().find(script) != std::string::npos;
}

// The order of the tests matters: operator[] on a const json needs the key to exist, so contains()
// must come before it.
bool has_hook_list(const json& entry) {
  return entry.is_object() && entry.contains("hooks") && entry["hooks"].is_array();
}

// The settings file as read: numbers keep their source text through a rewrite, and a document
// too deep or too large to handle safely is refused with the file untouched.
Result<util::exact_json::Document> read_settings(std::string_view text) {
  auto doc = util::exact_json::read(text);
  if (doc) return doc;
  if (doc.error() == util::exact_json::kTooDeep)
    return Err{fmt::format("~/.claude/settings.json is {}, refusing to touch it",
                           util::exact_json::kTooDeep)};
  return Err{fmt::format("~/.claude/settings.json is not valid JSON, refusing to touch it: {}",
                         doc.error())};
}

// The output is held to the same cap as the reads, so a file written here can be read again by the
// next install, uninstall or status check.
Result<void> store(const fs::path& path, const util::exact_json::Document& doc) {
  auto text = util::exact_json::write(doc, 2, kSettingsCap);
  if (!text)
    return Err{fmt::format("~/.claude/settings.json: {}, refusing to write it", text.error())};
  auto r = util::files::write_backed_up(path, *text);
  if (!r) return Err{r.error()};
  return ok();
}

bool shell_safe(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         std::string_view("_@%+=:,./-").find(c) != std::string_view::npos;
}

}  // namespace

std::optional<fs::path> claude_settings_path(App& app) {
  return in_home(*app.platform().paths, ".claude/settings.json");
}

bool claude_present(App& app) { return exists_in_home(*app.platform().paths, ".claude"); }

// An unreadable, invalid or oddly shaped file simply counts as not installed; no error is
// reported. One event without our hook is enough for false, so a partial set also reads as not
// installed.
bool claude_installed(App& app) {
  auto path = claude_settings_path(app);
  if (!path) return false;
  auto text = util::files::read_all(*path, kSettingsCap);
  if (!text) return false;
  auto doc = util::exact_json::read(*text);
  if (!doc || !doc->value.is_object() || !doc->value.contains("hooks") ||
      !doc->value["hooks"].is_object())
    return false;
  const json& hooks = doc->value["hooks"];
  const std::string_view script = context::instance::hook_script_name();
  for (const auto& row : kEvents) {
    auto list = hooks.find(row.event);
    if (list == hooks.end() || !list->is_array()) return false;
    bool found = false;
    for (const auto& entry : *list) {
      if (!has_hook_list(entry)) continue;
      for (const auto& hook : entry["hooks"]) found = found || is_ours(hook, script);
    }
    if (!found) return false;
  }
  return true;
}

// An empty path is quoted too, as ''. Inside single quotes the shell takes everything literally
// except the quote itself, so each one closes the string, adds an escaped quote and reopens it: /a
// b/it's becomes '/a b/it'\''s'.
std::string claude_command_prefix(const fs::path& script) {
  const std::string raw = script.string();
  std::string path = raw;
  bool safe = !raw.empty();
  for (char c : raw) safe = safe && shell_safe(c);
  if (!safe) {
    path = "'";
    for (char c : raw) path += c == '\'' ? std::string("'\\''") : std::string(1, c);
    path += "'";
  }
  // The assignment stays outside the quotes and before the path, where the shell reads it as an
  // environment variable for this one command.
  if (context::instance::is_dev())
    return fmt::format("ZOPLIN_PORT={} {}", context::instance::daemon_port(), path);
  return path;
}

Result<json> with_claude_hooks(json doc, std::string_view prefix, std::string_view script) {
  if (!doc.is_object()) return Err{"settings.json is not a JSON object"};
  if (doc.contains("hooks") && !doc["hooks"].is_object() && !doc["hooks"].is_null())
    return Err{"settings.json: \"hooks\" is not a JSON object, refusing to touch it"};
  // A null "hooks" is treated like a missing one, whereas a null event list below is refused
  // because it is not an array.
  if (!doc.contains("hooks") || doc["hooks"].is_null()) doc["hooks"] = json::object();
  json& hooks = doc["hooks"];
  // Every event is checked before any is changed, so a refusal writes nothing.
  for (const auto& row : kEvents) {
    if (hooks.contains(row.event) && !hooks[row.event].is_array())
      return Err{
          fmt::format("settings.json: hooks.{} is not an array, refusing to touch it", row.event)};
  }
  for (const auto& row : kEvents) {
    const std::string command = fmt::format("{} {}", prefix, row.endpoint);
    json list = hooks.contains(row.event) ? hooks[row.event] : json::array();
    bool changed = false;
    // Each of our hooks under the event gets the new command, duplicates included, while its other
    // keys and its entry stay as they are. `changed` means one was found, even if its command was
    // already right, so repeated installs add nothing.
    for (auto& entry : list) {
      if (!has_hook_list(entry)) continue;
      for (auto& hook : entry["hooks"]) {
        if (!is_ours(hook, script)) continue;
        hook["command"] = command;
        changed = true;
      }
    }
    // Without a hook of ours, the event gains a separate entry at the end, {"hooks": [{"command":
    // "<prefix> wait/end", "type": "command"}]} for Stop, and the user's entries keep their order.
    if (!changed)
      list.push_back({{"hooks", json::array({{{"command", command}, {"type", "command"}}})}});
    hooks[row.event] = std::move(list);
  }
  return doc;
}

// Works from the inside out: our hooks leave their entry, an entry with no hooks left leaves the
// event, and an event with no entries left leaves "hooks". The "hooks" object itself stays, even
// when empty. Shapes not understood are passed through unchanged.
json without_claude_hooks(json doc, std::string_view script) {
  if (!doc.is_object() || !doc.contains("hooks") || !doc["hooks"].is_object()) return doc;
  json& hooks = doc["hooks"];
  for (const auto& row : kEvents) {
    if (!hooks.contains(row.event) || !hooks[row.event].is_array()) continue;
    json kept = json::array();
    for (auto& entry : hooks[row.event]) {
      if (!has_hook_list(entry)) {
        // Moving out of the old list is fine because that list is erased or replaced once the loop
        // ends.
        kept.push_back(std::move(entry));
        continue;
      }
      json remaining = json::array();
      for (auto& hook : entry["hooks"])
        if (!is_ours(hook, script)) remaining.push_back(std::move(hook));
      if (remaining.empty()) continue;
      entry["hooks"] = std::move(remaining);
      kept.push_back(std::move(entry));
    }
    if (kept.empty())
      hooks.erase(row.event);
    else
      hooks[row.event] = std::move(kept);
  }
  return doc;
}

Result<void> install_claude(App& app) {
  auto path = claude_settings_path(app);
  if (!path) return Err{"no home directory"};
  // The lock first: an uninstall that takes it meanwhile runs wholly before or after this.
  TRY_ASSIGN(auto lock, AgentFileLock::acquire(*path));
  // The scripts are put in place before the settings name them, so a failure here leaves the
  // settings file as it was.
  TRY_ASSIGN(fs::path dir, ensure_scripts(app));
  const std::string prefix = claude_command_prefix(dir / context::instance::hook_script_name());
  TRY_ASSIGN(auto text, util::files::read_if_exists(*path, kSettingsCap));
  // A missing file starts as an empty object, so the first install creates one holding just the
  // three hooks.
  TRY_ASSIGN(auto doc, read_settings(text.value_or("{}")));
  // Only the value inside `doc` is replaced; the same Document goes on to store(), since the
  // numbers' source text has to survive from read to write.
  TRY_ASSIGN(doc.value, with_claude_hooks(std::move(doc.value), prefix,
                                          context::instance::hook_script_name()));
  return store(*path, doc);
}

Result<void> uninstall_claude(App& app) {
  auto path = claude_settings_path(app);
  if (!path) return Err{"no home directory"};
  std::error_code ec;
  // No ~/.claude: nothing to remove, and the lock must not create the directory.
  if (!fs::exists(path->parent_path(), ec)) return ok();
  // Held until return, so no other holder of this lock can change the file between the read and
  // the write.
  TRY_ASSIGN(auto lock, AgentFileLock::acquire(*path));
  TRY_ASSIGN(auto text, util::files::read_if_exists(*path, kSettingsCap));
  if (!text) return ok();
  TRY_ASSIGN(auto doc, read_settings(*text));
  doc.value = without_claude_hooks(std::move(doc.value), context::instance::hook_script_name());
  return store(*path, doc);
}

}  // namespace zoplin::hooks
