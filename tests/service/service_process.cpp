// Running zoplin-service as a child process.
#include "service/service_process.hpp"

#include <signal.h>
#include <sys/wait.h>

#include <cstring>
#include <stdexcept>
#include <thread>

#include <fmt/format.h>

namespace zoplin::test {

using namespace std::chrono_literals;

// Runs the service binary with its configuration, state and log in one temporary directory. The
// constructor polls that log until the service names its port, which url() then uses; stop() or
// the destructor ends the child.
ServiceProcess::ServiceProcess(const std::string& toml, const std::string& key) {
  const auto config = dir_.path() / "service.toml";
  // The state key comes first because a table opened in the caller's TOML would otherwise take it
  // in.
  write_file(config, fmt::format("state = \"{}\"\n{}", (dir_.path() / "state.db").string(), toml));
  pid_ = spawn_with_env(ZOPLIN_SERVICE_BINARY,
                        {"--config", config.string(), "--listen", "127.0.0.1:0"},
                        {"ZOPLIN_UPSTREAM_KEY=" + key}, dir_.path() / "out.log");
  const std::string marker = "listening on http://127.0.0.1:";
  auto until = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < until) {
    const std::string out = output();
    // The line must be complete: a half-written port such as 4312 of 43127 would parse as a number
    // too.
    if (auto at = out.find(marker); at != std::string::npos && out.find('\n', at) != out.npos) {
      port_ = static_cast<std::uint16_t>(std::stoi(out.substr(at + marker.size())));
      return;
    }
    std::this_thread::sleep_for(10ms);
  }
  ::kill(pid_, SIGKILL);
  // The destructor does not run when a constructor throws, so the child is reaped here.
  wait_exit(pid_, 5s);
  throw std::runtime_error("zoplin-service did not start: " + output());
}

ServiceProcess::~ServiceProcess() {
  // With WNOHANG, 0 means that the child is still running.
  if (pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

std::string ServiceProcess::url(const std::string& path) const {
  return fmt::format("http://127.0.0.1:{}{}", port_, path);
}

std::string ServiceProcess::output() const {
  std::error_code ec;
  if (!std::filesystem::exists(dir_.path() / "out.log", ec)) return {};
  return read_file(dir_.path() / "out.log");
}

int ServiceProcess::stop(int signal, std::chrono::milliseconds timeout) {
  ::kill(pid_, signal);
  int status = wait_exit(pid_, timeout);
  pid_ = -1;
  return status;
}

}  // namespace zoplin::test
