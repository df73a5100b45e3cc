// Running zoplin-service as a child process.
#include "service/service_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <stdexcept>
#include <thread>

#include <fmt/format.h>

extern char** environ;

namespace zoplin::test {

using namespace std::chrono_literals;

pid_t spawn_with_env(const std::string& exe, const std::vector<std::string>& args,
                     const std::vector<std::string>& extra_env, const std::filesystem::path& log) {
  std::vector<std::string> env(extra_env);
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> all{exe};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error(fmt::format("spawn {}: {}", exe, std::strerror(rc)));
  return pid;
}

ServiceProcess::ServiceProcess(const std::string& toml, const std::string& key) {
  const auto config = dir_.path() / "service.toml";
  write_file(config, fmt::format("state = \"{}\"\n{}", (dir_.path() / "state.db").string(), toml));
  pid_ = spawn_with_env(ZOPLIN_SERVICE_BINARY,
                        {"--config", config.string(), "--listen", "127.0.0.1:0"},
                        {"ZOPLIN_UPSTREAM_KEY=" + key}, dir_.path() / "out.log");
  const std::string marker = "listening on http://127.0.0.1:";
  auto until = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < until) {
    const std::string out = output();
    if (auto at = out.find(marker); at != std::string::npos && out.find('\n', at) != out.npos) {
      port_ = static_cast<std::uint16_t>(std::stoi(out.substr(at + marker.size())));
      return;
    }
    std::this_thread::sleep_for(10ms);
  }
  ::kill(pid_, SIGKILL);
  wait_exit(pid_, 5s);
  throw std::runtime_error("zoplin-service did not start: " + output());
}

ServiceProcess::~ServiceProcess() {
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
