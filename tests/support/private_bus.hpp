// A private D-Bus session bus for a test: the programs a test starts (dbus-daemon and the
// services it stands beside) as child processes, and a bus configuration that starts no service
// on demand, so nothing but what the test runs answers.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace zoplin::test {

namespace fs = std::filesystem;

inline std::optional<fs::path> find_program(const char* name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  for (std::size_t start = 0; start <= dirs.size();) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    fs::path candidate = fs::path(dirs.substr(start, end - start)) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return std::nullopt;
}

// A child process started with separate arguments; its stdin and stdout are pipes when asked
// for. Terminated and reaped by its owner.
struct Child {
  pid_t pid = -1;
  int in = -1;   // our end of its stdin
  int out = -1;  // our end of its stdout

  static std::optional<Child> spawn(const fs::path& program, std::vector<std::string> args,
                                    const fs::path& log) {
    int in_pipe[2], out_pipe[2];
    if (::pipe(in_pipe) != 0) return std::nullopt;
    if (::pipe(out_pipe) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1]})
      posix_spawn_file_actions_addclose(&actions, fd);
    args.insert(args.begin(), program.string());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    Child c;
    int rc = posix_spawn(&c.pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in_pipe[0]);
    ::close(out_pipe[1]);
    c.in = in_pipe[1];
    c.out = out_pipe[0];
    if (rc != 0) {
      c.pid = -1;
      return std::nullopt;
    }
    return c;
  }

  // One line of its stdout, waiting at most `limit`.
  std::optional<std::string> read_line(std::chrono::milliseconds limit) const {
    std::string line;
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{out, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      char ch;
      if (::read(out, &ch, 1) != 1) return std::nullopt;
      if (ch == '\n') return line;
      line.push_back(ch);
    }
    return std::nullopt;
  }

  void close_stdin() {
    if (in >= 0) ::close(in);
    in = -1;
  }

  void stop() {
    close_stdin();
    if (out >= 0) ::close(out);
    out = -1;
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
    pid = -1;
  }
};

// A bus that starts no service on demand, so nothing but what the test runs answers.
inline std::string bus_config(const fs::path& socket) {
  return "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
         " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
         "<busconfig><type>session</type><listen>unix:path=" +
         socket.string() +
         "</listen><policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
         "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
}

}  // namespace zoplin::test
