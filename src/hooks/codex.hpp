// The Codex CLI's `notify` key in ~/.codex/config.toml, pointing at our Codex script. Whether it is
// installed or another tool's is read from the parsed TOML's top-level `notify` key only (other
// keys starting with "notify", lines inside multi-line strings and keys of tables are not it);
// every edit is checked by parsing the result as TOML before it is written.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "context/app.hpp"
#include "util/result.hpp"

namespace zoplin::hooks {

std::optional<std::filesystem::path> codex_config_path(App& app);
bool codex_present(App& app);         // ~/.codex exists
bool codex_installed(App& app);       // notify_installed() for the file's text
bool codex_taken_by_other(App& app);  // notify_owned_by_other() for the file's text

// The top-level `notify` of the parsed TOML lists exactly one program, and its text contains
// this instance's Codex script name (a notify line under a table is that table's key, which Codex
// never calls). False for text that is not TOML.
bool notify_installed(std::string_view text);
// A notify line listing exactly one program whose text contains this instance's Codex script name
// (what uninstall removes).
bool notify_is_only_ours(std::string_view line);
// The parsed TOML has a top-level `notify` that is not ours (by notify_installed). False for text
// that is not TOML: it has no key to own, and an install refuses it anyway.
bool notify_owned_by_other(std::string_view text);

// The text with our line `notify = ["<script>"]` placed where TOML reads it as a top-level key:
// before the first line of the first table the parser found, or appended when there is none.
// Refused unless the result parses and differs from the original only by that key.
Result<std::string> with_codex_notify(std::string_view text, const std::filesystem::path& script);
// The text without our notify lines, line feeds only, ending in one unless empty.
std::string without_codex_notify(std::string_view text);

Result<void> install_codex(App& app);
Result<void> uninstall_codex(App& app);  // a missing file is success

}  // namespace zoplin::hooks
