// Running the new program's --version.
#include "updater/program_check.hpp"

#include <fmt/format.h>

#include "util/process.hpp"

namespace zoplin::updater {

// Runs the program once and lets it pass only if it could be run, was not ended by a signal,
// exited with 0 and printed the expected version, tested in that order.
Result<void> check_program(const std::filesystem::path& program, const std::string& version,
                           std::chrono::milliseconds timeout) {
  util::RunOptions options;
  options.timeout = timeout;
  options.max_output = 4096;
  auto run = util::run_process({program.string(), "--version"}, options);
  if (!run) return Err{fmt::format("the new program does not run: {}", run.error())};
  if (run->signal != 0)
    return Err{fmt::format("the new program's --version ended by signal {}", run->signal)};
  if (run->exit_code != 0)
    return Err{fmt::format("the new program's --version exited with status {}", run->exit_code)};
  std::string_view said(run->out);
  // One line end is dropped: "1.2.3\n" matches 1.2.3, but "1.2.3\n\n" and "v1.2.3" do not.
  if (said.ends_with('\n')) said.remove_suffix(1);
  if (said != version)
    return Err{fmt::format("the new program says it is {:?}, not the signed {}", said, version)};
  return ok();
}

}  // namespace zoplin::updater
