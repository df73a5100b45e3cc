// Starting a child program of a test with its output in a log file.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace zoplin::test {

// Starts `exe` with `args`, this process's environment plus `extra_env` ("NAME=value", taking
// precedence), and its standard output and error appended to `log`; the pid. Throws
// std::runtime_error naming the program when it cannot be started. The child is killed when the
// thread that started it ends, so a test binary ended by its time-out leaves no server behind:
// start children from the test's own thread, not from a thread that ends before them.
pid_t spawn_with_env(const std::string& exe, const std::vector<std::string>& args,
                     const std::vector<std::string>& extra_env, const std::filesystem::path& log);

}  // namespace zoplin::test
