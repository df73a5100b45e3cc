// The zoplin-service executable as a child process: a configuration file in a temporary
// directory, the upstream key in its environment, standard output and error captured to files.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "support/child_exit.hpp"
#include "support/spawn_logged.hpp"
#include "support/test_env.hpp"

namespace zoplin::test {

class ServiceProcess {
 public:
  // Starts the service with this TOML (the state file and --listen 127.0.0.1:0 are added) and
  // waits for its "listening on" line; throws when it does not come.
  ServiceProcess(const std::string& toml, const std::string& key);
  ~ServiceProcess();  // kills the process when it still runs

  std::uint16_t port() const { return port_; }
  std::string url(const std::string& path) const;
  pid_t pid() const { return pid_; }
  const std::filesystem::path& dir() const { return dir_.path(); }
  // Both captured streams so far.
  std::string output() const;
  // Sends the signal; the exit status, or -1 when the process has not ended within `timeout`.
  int stop(int signal, std::chrono::milliseconds timeout);

 private:
  TempDir dir_;
  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace zoplin::test
