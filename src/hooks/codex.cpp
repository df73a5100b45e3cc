// Reading and rewriting the Codex configuration under the agent-file lock.
#include "hooks/codex.hpp"

#include <system_error>
#include <vector>

#include <fmt/format.h>
#include <toml++/toml.h>

#include "context/instance.hpp"
#include "hooks/agent_lock.hpp"
#include "hooks/scripts.hpp"
#include "util/files.hpp"
#include "util/text.hpp"

namespace zoplin::hooks {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t kConfigCap = 16u << 20;

// Lines split at line feeds, a carriage return before a line feed dropped.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    if (lf != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    text = lf == std::string_view::npos ? std::string_view() : text.substr(lf + 1);
  }
  return lines;
}

// A TOML basic string: backslash, quote and control characters escaped.
std::string toml_string(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '\\' || c == '"') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      out += fmt::format("\\u{:04X}", static_cast<unsigned char>(c));
    } else {
      out += c;
    }
  }
  return out + "\"";
}

Result<toml::table> parse_toml(std::string_view text) {
  try {
    return toml::parse(text);
  } catch (const toml::parse_error& e) {
    return Err{std::string(e.description())};
  }
}

// The byte offset where line `line` (1-based) begins, or npos past the end.
std::size_t line_offset(std::string_view text, std::size_t line) {
  std::size_t at = 0;
  for (std::size_t n = 1; n < line; ++n) {
    at = text.find('\n', at);
    if (at == std::string_view::npos) return at;
    ++at;
  }
  return at;
}

// The first line of the document that belongs to a table (its header, or the dotted key that
// opens it) as the parser saw it, or 0 when every key is a top-level one. Lines inside
// multi-line strings and arrays are never taken for headers.
std::size_t first_table_line(const toml::table& doc) {
  std::size_t first = 0;
  for (auto&& [key, node] : doc) {
    const bool table = node.is_table() && !node.as_table()->is_inline();
    const bool tables = node.is_array_of_tables() && !node.as_array()->empty() &&
                        !(*node.as_array())[0].as_table()->is_inline();
    if (!table && !tables) continue;
    const std::size_t line = node.source().begin.line;
    if (line > 0 && (first == 0 || line < first)) first = line;
  }
  return first;
}

// The top-level `notify` lists exactly one program whose text names this instance's script.
bool notify_is_ours(const toml::table& doc) {
  const toml::array* notify = doc["notify"].as_array();
  if (!notify || notify->size() != 1) return false;
  auto program = (*notify)[0].value<std::string>();
  return program && program->find(context::instance::codex_script_name()) != std::string::npos;
}

// The edit is sound when notify is a top-level array naming exactly our script and every other
// key is as it was.
Result<void> check_edit(std::string_view before, std::string_view after, const fs::path& script) {
  const std::string refuse = "config.toml could not be edited safely, Zoplin left it alone";
  auto old_doc = parse_toml(before);
  if (!old_doc) return Err{fmt::format("{}: {}", refuse, old_doc.error())};
  auto new_doc = parse_toml(after);
  if (!new_doc) return Err{fmt::format("{}: {}", refuse, new_doc.error())};
  const toml::array* notify = (*new_doc)["notify"].as_array();
  if (!notify || notify->size() != 1 || (*notify)[0].value<std::string>() != script.string())
    return Err{refuse};
  new_doc->erase("notify");
  if (*new_doc != *old_doc) return Err{refuse};
  return ok();
}

}  // namespace

std::optional<fs::path> codex_config_path(App& app) {
  return in_home(*app.platform().paths, ".codex/config.toml");
}

bool codex_present(App& app) { return exists_in_home(*app.platform().paths, ".codex"); }

bool notify_is_only_ours(std::string_view line) {
  line = util::text::trim(line);
  if (!line.starts_with("notify")) return false;
  auto eq = line.find('=');
  if (eq == std::string_view::npos) return false;
  std::string_view rest = util::text::trim(line.substr(eq + 1));
  while (rest.starts_with('[')) rest.remove_prefix(1);
  while (rest.ends_with(']')) rest.remove_suffix(1);
  rest = util::text::trim(rest);
  int pieces = 0;
  bool ours = false;
  while (true) {
    auto comma = rest.find(',');
    std::string_view piece = util::text::trim(rest.substr(0, comma));
    if (!piece.empty()) {
      ++pieces;
      ours = piece.find(context::instance::codex_script_name()) != std::string_view::npos;
    }
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return pieces == 1 && ours;
}

bool notify_owned_by_other(std::string_view text) {
  auto doc = parse_toml(text);
  return doc && doc->contains("notify") && !notify_is_ours(*doc);
}

bool notify_installed(std::string_view text) {
  auto doc = parse_toml(text);
  return doc && notify_is_ours(*doc);
}

bool codex_installed(App& app) {
  auto path = codex_config_path(app);
  if (!path) return false;
  auto text = util::files::read_all(*path, kConfigCap);
  return text && notify_installed(*text);
}

bool codex_taken_by_other(App& app) {
  auto path = codex_config_path(app);
  if (!path) return false;
  auto text = util::files::read_all(*path, kConfigCap);
  return text && notify_owned_by_other(*text);
}

Result<std::string> with_codex_notify(std::string_view text, const fs::path& script) {
  const std::string line = fmt::format("notify = [{}]\n", toml_string(script.string()));
  std::string out;
  // Text that is not TOML is refused by the check below wherever the line would go.
  auto doc = parse_toml(text);
  const std::size_t table_line = doc ? first_table_line(*doc) : 0;
  const std::size_t header =
      table_line > 0 ? line_offset(text, table_line) : std::string_view::npos;
  if (header == std::string_view::npos) {
    out = text;
    if (!out.empty() && !out.ends_with('\n')) out += '\n';
    out += line;
  } else {
    out = std::string(text.substr(0, header)) + line + std::string(text.substr(header));
  }
  TRY(check_edit(text, out, script));
  return out;
}

std::string without_codex_notify(std::string_view text) {
  std::string out;
  bool first = true;
  for (auto line : split_lines(text)) {
    if (notify_is_only_ours(line)) continue;
    if (!first) out += '\n';
    out += line;
    first = false;
  }
  if (!out.empty() && !out.ends_with('\n')) out += '\n';
  return out;
}

Result<void> install_codex(App& app) {
  if (context::instance::is_dev()) return Err{"codex hooks are not installed for the dev instance"};
  TRY_ASSIGN(fs::path dir, ensure_scripts(app));
  const fs::path script = dir / context::instance::codex_script_name();
  auto path = codex_config_path(app);
  if (!path) return Err{"no home directory"};
  TRY_ASSIGN(auto lock, AgentFileLock::acquire(*path));
  TRY_ASSIGN(auto existing, util::files::read_if_exists(*path, kConfigCap));
  const std::string text = existing.value_or("");
  if (notify_owned_by_other(text))
    return Err{"Another tool already manages the Codex notify hook. Zoplin left it alone."};
  if (notify_installed(text)) return ok();
  TRY_ASSIGN(std::string updated, with_codex_notify(text, script));
  auto r = util::files::write_backed_up(*path, updated);
  if (!r) return Err{r.error()};
  return ok();
}

Result<void> uninstall_codex(App& app) {
  auto path = codex_config_path(app);
  if (!path) return Err{"no home directory"};
  std::error_code ec;
  if (!fs::exists(path->parent_path(), ec)) return ok();
  TRY_ASSIGN(auto lock, AgentFileLock::acquire(*path));
  TRY_ASSIGN(auto text, util::files::read_if_exists(*path, kConfigCap));
  if (!text) return ok();
  auto r = util::files::write_backed_up(*path, without_codex_notify(*text));
  if (!r) return Err{r.error()};
  return ok();
}

}  // namespace zoplin::hooks
