// Child processes: a program run with separate arguments (never through a shell), its output
// captured, bounded by a time-out after which its whole process group is killed, always reaped.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "util/result.hpp"

namespace zoplin::util {

struct RunOptions {
  // Written to the child's standard input, which is then closed. Without it the child reads
  // /dev/null, so a program that asks for input never waits for it.
  std::optional<std::string> input;
  // From the start to the child's end; past it the child's process group gets SIGKILL.
  std::chrono::milliseconds timeout = std::chrono::seconds(10);
  // Limit on each of standard output and standard error; past it the child is killed.
  std::size_t max_output = std::size_t{4} << 20;
};

struct RunOutput {
  int exit_code = -1;  // the child's exit status, or -1 when a signal ended it
  int signal = 0;      // the signal that ended the child, or 0
  std::string out;     // standard output as UTF-8, each invalid sequence replaced by U+FFFD
  std::string err;     // standard error, decoded the same way
  bool success() const { return signal == 0 && exit_code == 0; }
};

// Runs argv[0] with argv[1..] as its arguments and waits for it to end. A name without a slash is
// looked up in PATH. The child starts in a process group of its own with default signal
// dispositions, an empty signal mask and no descriptors but 0, 1 and 2. An exit status other than
// 0 is not an error; the errors are an empty argv, a program that cannot be started, the time-out
// and output over the limit, each naming the program. Blocks the calling thread: on the runtime,
// call it from the blocking pool.
Result<RunOutput> run_process(const std::vector<std::string>& argv, const RunOptions& options = {});

}  // namespace zoplin::util
