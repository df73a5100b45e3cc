// The chain of processes from one process up through its parents, read from the proc file system,
// with the window each was started in (WINDOWID, which terminals set for their children).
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

// The WINDOWID entry of a NUL-separated environment block.
std::optional<std::uint64_t> window_from_environ(std::string_view environ);

// `pid`, its parent, and so on: at most kMaxSteps processes, never 0 or 1 (the chain ends before
// them), ending early at a process whose parent cannot be read or is itself. Empty for 0 and 1.
// `proc_root` is the proc file system ("/proc", or a directory laid out like it in tests).
std::vector<Step> walk(const std::filesystem::path& proc_root, std::uint32_t pid);

}  // namespace zoplin::focus::ancestry
