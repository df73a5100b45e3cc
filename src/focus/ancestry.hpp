// The chain of processes from one process up through its parents, read from the proc file system,
// with the window each was started in (WINDOWID, which terminals set for their children); and the
// lineage of a process an agent's hook reported, taken while the hook still runs, from which a
// later walk starts at the first process that still runs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace zoplin::focus::ancestry {

// At most this many processes are looked at, the starting one included.
inline constexpr std::size_t kMaxSteps = 12;

struct Step {
  std::uint32_t pid = 0;
  // WINDOWID from the process's environment, when it is readable and a positive number.
  std::optional<std::uint64_t> window_hint;
  bool operator==(const Step&) const = default;
};

// The parent process id from the text of /proc/PID/stat: the second field after the last ")" (the
// command name in parentheses may itself hold blanks and parentheses).
std::optional<std::uint32_t> parent_from_stat(std::string_view stat);
// The start time from the same text (field 22, clock ticks after boot): with the id it names one
// process, since an id the kernel hands out again comes with a later start.
std::optional<std::uint64_t> start_from_stat(std::string_view stat);

// The WINDOWID entry of a NUL-separated environment block.
std::optional<std::uint64_t> window_from_environ(std::string_view environ);

// `pid`, its parent, and so on: at most kMaxSteps processes, never 0 or 1 (the chain ends before
// them), ending early at a process whose parent cannot be read or is itself. Empty for 0 and 1.
// `proc_root` is the proc file system ("/proc", or a directory laid out like it in tests).
std::vector<Step> walk(const std::filesystem::path& proc_root, std::uint32_t pid);

// One process as it was seen: its id and its start time.
struct Link {
  std::uint32_t pid = 0;
  std::uint64_t start = 0;
  bool operator==(const Link&) const = default;
};

// A process an agent's hook reported, and the processes above it as they were at the report. The
// reported one is often a shell that ends with the hook (a hook command run through `/bin/sh -c`,
// which dash does not replace by the script), while the agent above it lives on.
struct Lineage {
  std::uint32_t pid = 0;  // as reported
  // `pid` first, then its parents, as `walk` goes; empty when `pid` was not running.
  std::vector<Link> links;
  bool operator==(const Lineage&) const = default;
};

// The lineage of `pid` as it is now; read while the process that reported it still runs.
Lineage record(const std::filesystem::path& proc_root, std::uint32_t pid);

// The first process of the lineage that still runs with its recorded start time: where a walk
// starts now. Nothing when every one has exited; an id taken over by a later process (another
// start time) is passed over, so a window of another program is never raised for it.
std::optional<std::uint32_t> first_running(const std::filesystem::path& proc_root,
                                           const Lineage& lineage);

}  // namespace zoplin::focus::ancestry
