// A directory laid out like /proc for the parent walk: PID/stat with a parent, a command name and
// a start time, PID/environ with the given variables.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zoplin::test {

class FakeProc {
 public:
  explicit FakeProc(std::filesystem::path root) : root_(std::move(root)) {}
  const std::filesystem::path& root() const { return root_; }

  // `pid` with parent `ppid`, named `comm` (written in parentheses as the kernel does), its
  // environment the NUL-separated `environ` entries, started at `start` (clock ticks after boot;
  // by default 1000 + pid). Adding a pid again replaces the process.
  void add(std::uint32_t pid, std::uint32_t ppid, const std::string& comm = "sh",
           const std::vector<std::string>& environ = {}, std::uint64_t start = 0) const;
  // The process has exited: its directory is gone.
  void remove(std::uint32_t pid) const;
  // A chain first, first+1, … first+count-1, each the parent of the one before; the last one's
  // parent is `top_parent`.
  void chain(std::uint32_t first, std::uint32_t count, std::uint32_t top_parent) const;

 private:
  std::filesystem::path root_;
};

}  // namespace zoplin::test
