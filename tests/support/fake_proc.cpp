// The fake proc directory.
#include "support/fake_proc.hpp"

#include "support/test_env.hpp"

namespace zoplin::test {

void FakeProc::add(std::uint32_t pid, std::uint32_t ppid, const std::string& comm,
                   const std::vector<std::string>& environ) const {
  const auto dir = root_ / std::to_string(pid);
  write_file(dir / "stat", std::to_string(pid) + " (" + comm + ") S " + std::to_string(ppid) + " " +
                               std::to_string(pid) + " 0 0 -1 4194560 0 0\n");
  std::string env;
  for (const auto& e : environ) env += e + std::string(1, '\0');
  write_file(dir / "environ", env);
}

void FakeProc::chain(std::uint32_t first, std::uint32_t count, std::uint32_t top_parent) const {
  for (std::uint32_t i = 0; i < count; ++i)
    add(first + i, i + 1 == count ? top_parent : first + i + 1);
}

}  // namespace zoplin::test
