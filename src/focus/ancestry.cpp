// The parent walk over /proc/PID/stat and /proc/PID/environ.
#include "focus/ancestry.hpp"

#include <charconv>
#include <string>

#include "util/decimal.hpp"
#include "util/files.hpp"

namespace zoplin::focus::ancestry {
namespace {

// A stat line is a few hundred bytes; an environment at most the kernel's argument limit.
constexpr std::size_t kStatCap = std::size_t{64} * 1024;
constexpr std::size_t kEnvironCap = std::size_t{4} * 1024 * 1024;

std::filesystem::path proc_file(const std::filesystem::path& root, std::uint32_t pid,
                                const char* name) {
  return root / std::to_string(pid) / name;
}

// A failed read, as for a process that has exited, becomes an empty result, and the callers end
// their walk or pass the process over.
std::optional<std::string> stat_of(const std::filesystem::path& root, std::uint32_t pid) {
  auto stat = util::files::read_all(proc_file(root, pid, "stat"), kStatCap);
  if (!stat) return std::nullopt;
  return std::move(*stat);
}

std::optional<std::uint32_t> parent_of(const std::filesystem::path& root, std::uint32_t pid) {
  auto stat = stat_of(root, pid);
  if (!stat) return std::nullopt;
  return parent_from_stat(*stat);
}

std::optional<std::uint64_t> start_of(const std::filesystem::path& root, std::uint32_t pid) {
  auto stat = stat_of(root, pid);
  if (!stat) return std::nullopt;
  return start_from_stat(*stat);
}

// Field `number` of a stat line (counted as proc(5) counts: the state is field 3), which comes
// after the command name in parentheses.
std::optional<std::string_view> stat_field(std::string_view stat, int number) {
  // For "42 (a) b) S 7 1" the last parenthesis leaves " S 7 1", so field 3 is "S" and field 4 is
  // "7".
  auto close = stat.rfind(')');
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view rest = stat.substr(close + 1);
  for (int field = 3;; ++field) {
    auto start = rest.find_first_not_of(" \n");
    if (start == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(start);
    auto end = rest.find_first_of(" \n");
    // Tested before the end of the text is, so a last field with no blank after it is still found;
    // substr then takes all that is left. The view points into the caller's text and lives no
    // longer than that.
    if (field == number) return rest.substr(0, end);
    if (end == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(end);
  }
}

std::optional<std::uint64_t> window_of(const std::filesystem::path& root, std::uint32_t pid) {
  // Another user's process keeps its environment to itself: then there is no hint.
  auto environ = util::files::read_all(proc_file(root, pid, "environ"), kEnvironCap);
  if (!environ) return std::nullopt;
  return window_from_environ(*environ);
}

}  // namespace

std::optional<std::uint32_t> parent_from_stat(std::string_view stat) {
  auto field = stat_field(stat, 4);
  if (!field) return std::nullopt;
  return util::decimal::parse_u32(*field);
}

std::optional<std::uint64_t> start_from_stat(std::string_view stat) {
  auto field = stat_field(stat, 22);
  if (!field || field->empty()) return std::nullopt;
  std::uint64_t value = 0;
  auto [ptr, ec] = std::from_chars(field->data(), field->data() + field->size(), value);
  // The number must fill the whole field: trailing characters or a value too large for 64 bits
  // give nothing rather than a wrong start time.
  if (ec != std::errc() || ptr != field->data() + field->size()) return std::nullopt;
  return value;
}

std::optional<std::uint64_t> window_from_environ(std::string_view environ) {
  constexpr std::string_view key = "WINDOWID=";
  while (!environ.empty()) {
    auto end = environ.find('\0');
    std::string_view entry = environ.substr(0, end);
    // A last entry without its NUL has to empty the view here: npos + 1 wraps to 0, and the same
    // text would be read for ever.
    environ = end == std::string_view::npos ? std::string_view() : environ.substr(end + 1);
    if (!entry.starts_with(key)) continue;
    entry.remove_prefix(key.size());
    std::uint64_t value = 0;
    auto [ptr, ec] = std::from_chars(entry.data(), entry.data() + entry.size(), value);
    // The first WINDOWID entry decides. When it is malformed, too large or zero, the answer is
    // nothing, and later entries are not tried.
    if (ec != std::errc() || ptr != entry.data() + entry.size() || value == 0) return std::nullopt;
    return value;
  }
  return std::nullopt;
}

std::vector<Step> walk(const std::filesystem::path& proc_root, std::uint32_t pid) {
  std::vector<Step> chain;
  std::uint32_t current = pid;
  while (chain.size() < kMaxSteps && current > 1) {
    // The process is added before its parent is looked up, so one with an unreadable stat or
    // environment still counts as a step, just without the hint.
    chain.push_back({current, window_of(proc_root, current)});
    auto parent = parent_of(proc_root, current);
    // Only a process that is its own parent is caught here; a longer loop, possible if ids change
    // hands between reads, is ended by kMaxSteps.
    if (!parent || *parent == current) break;
    current = *parent;
  }
  return chain;
}

// Start time and parent are taken from a single read of stat, so both describe the same process
// even if its id is reused a moment later. Unlike in `walk`, a process enters the chain only once
// its start time is known, since `first_running` needs that to recognise it.
Lineage record(const std::filesystem::path& proc_root, std::uint32_t pid) {
  Lineage lineage{pid, {}};
  std::uint32_t current = pid;
  while (lineage.links.size() < kMaxSteps && current > 1) {
    auto stat = stat_of(proc_root, current);
    if (!stat) break;  // exited meanwhile: what is above it is no longer its
    auto start = start_from_stat(*stat);
    if (!start) break;
    lineage.links.push_back({current, *start});
    auto parent = parent_from_stat(*stat);
    if (!parent || *parent == current) break;
    current = *parent;
  }
  return lineage;
}

std::optional<std::uint32_t> first_running(const std::filesystem::path& proc_root,
                                           const Lineage& lineage) {
  // An empty start time equals no recorded one, so an exited process is skipped like a reused id.
  // If 500 has gone and its parent 400 still has its recorded start, the result is 400.
  for (const Link& link : lineage.links)
    if (start_of(proc_root, link.pid) == link.start) return link.pid;
  return std::nullopt;
}

}  // namespace zoplin::focus::ancestry
