// A private redis-server for tests and benchmarks: no TCP port, a unix socket in its own temporary
// directory, nothing saved. It can be stopped and started again on the same socket, as an outage.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/test_env.hpp"

namespace zoplin::test {

class RedisServer {
 public:
  // Whether Debian's redis-server is installed.
  static bool installed();

  // Starts and waits until it answers; throws when it does not. With a port it also listens on
  // TCP at 127.0.0.1 (benchmarks measure the store as a network service).
  explicit RedisServer(std::uint16_t tcp_port = 0);
  ~RedisServer();

  void start();
  void stop();  // SIGKILL, as a crash: the socket goes with the process's data
  // SIGSTOP and SIGCONT: a server that hangs, its connections open and unanswered.
  void pause();
  void resume();
  const std::filesystem::path& socket() const { return socket_; }
  // The service's limits.store for this server: its TCP address when it has one.
  std::string store() const;
  // The output of redis-cli with these arguments against this server.
  std::string cli(const std::string& args) const;

 private:
  TempDir dir_;
  std::filesystem::path socket_;
  std::uint16_t tcp_port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace zoplin::test

// Skips a test when redis-server is missing, but fails it under CI (the variable CI set), where
// the bootstrap installs it and a skip would hide that the limits across instances go untested.
#define ZOPLIN_REQUIRE_REDIS()                                                     \
  do {                                                                             \
    if (!::zoplin::test::RedisServer::installed()) {                               \
      if (std::getenv("CI") != nullptr) FAIL() << "redis-server is not installed"; \
      GTEST_SKIP() << "redis-server is not installed";                             \
    }                                                                              \
  } while (0)
