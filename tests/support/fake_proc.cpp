// The fake proc directory.
#include "support/fake_proc.hpp"

#include "support/test_env.hpp"

namespace zoplin::test {

// Each process is a directory under the root with a stat and an environ file; chain builds on add,
// and a start of 0 selects the default start time.
void FakeProc::add(std::uint32_t pid, std::uint32_t ppid, const std::string& comm,
                   const std::vector<std::string>& environ, std::uint64_t start) const {
  const auto dir = root_ / std::to_string(pid);
  // Fields 3 to 22 of proc(5): state, parent, group, session, terminal, …, the start time last.
  write_file(dir / "stat", std::to_string(pid) + " (" + comm + ") S " + std::to_string(ppid) + " " +
                               std::to_string(pid) + " " + std::to_string(pid) +
                               " 0 -1 4194560 100 0 0 0 1 1 0 0 20 0 1 0 " +
                               std::to_string(start == 0 ? 1000 + pid : start) + " 1234 56\n");
  std::string env;
  // The NUL is built by length, because appending the literal "\0" would add nothing.
  for (const auto& e : environ) env += e + std::string(1, '\0');
  write_file(dir / "environ", env);
}

void FakeProc::remove(std::uint32_t pid) const {
  std::filesystem::remove_all(root_ / std::to_string(pid));
}

void FakeProc::chain(std::uint32_t first, std::uint32_t count, std::uint32_t top_parent) const {
  // chain(10, 3, 1) gives 10 the parent 11, 11 the parent 12, and 12 the parent 1.
  for (std::uint32_t i = 0; i < count; ++i)
    add(first + i, i + 1 == count ? top_parent : first + i + 1);
}

}  // namespace zoplin::test
