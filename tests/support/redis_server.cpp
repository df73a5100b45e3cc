// Starting and stopping the private redis-server.
#include "support/redis_server.hpp"

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "support/child_exit.hpp"
#include "support/spawn_logged.hpp"

namespace zoplin::test {
namespace {

// Runs a private redis-server as a child process and drives it by signals. Starting spawns it and
// polls the unix socket until a PING is answered; stopping kills it, reaps it and removes the
// socket, so a later start cannot meet a stale one. The pid is the only running state: above zero
// means there is a child to signal, and -1 means none.
constexpr const char* kServer = "/usr/bin/redis-server";
constexpr const char* kCli = "/usr/bin/redis-cli";

// A successful connect is not enough, since the kernel can queue it before the server handles
// commands. Only a reply starting with '+', as in "+PONG", counts; an error reply starts with '-'.
bool answers(const std::filesystem::path& socket) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, socket.c_str(), sizeof(addr.sun_path) - 1);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
  if (ok) {
    const char ping[] = "PING\r\n";
    std::array<char, 16> reply{};
    ok = ::write(fd, ping, sizeof(ping) - 1) == sizeof(ping) - 1 &&
         ::read(fd, reply.data(), reply.size()) > 0 && reply[0] == '+';
  }
  ::close(fd);
  return ok;
}

}  // namespace

bool RedisServer::installed() { return ::access(kServer, X_OK) == 0; }

RedisServer::RedisServer(std::uint16_t tcp_port)
    : socket_(dir_.path() / "redis.sock"), tcp_port_(tcp_port) {
  start();
}

std::string RedisServer::store() const {
  if (tcp_port_ != 0) return fmt::format("redis://127.0.0.1:{}", tcp_port_);
  return "redis+unix://" + socket_.string();
}

RedisServer::~RedisServer() { stop(); }

void RedisServer::start() {
  if (pid_ > 0) return;
  const std::string log = (dir_.path() / "redis.log").string();
  // Port 0 turns TCP off, and the empty save rule together with appendonly "no" means a restarted
  // server comes back empty.
  std::vector<std::string> args{"--port",
                                std::to_string(tcp_port_),
                                "--bind",
                                "127.0.0.1",
                                "--unixsocket",
                                socket_.string(),
                                "--unixsocketperm",
                                "700",
                                "--save",
                                "",
                                "--appendonly",
                                "no",
                                "--dir",
                                dir_.path().string()};
  pid_ = spawn_with_env(kServer, args, {}, log);
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!answers(socket_)) {
    if (std::chrono::steady_clock::now() > until) {
      // When the constructor's start throws, the destructor does not run, so the child has to be
      // ended here.
      stop();
      throw std::runtime_error("redis-server did not start");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void RedisServer::stop() {
  // Besides making a second stop harmless, this guards the kill: a pid of -1 would signal every
  // process the user may signal.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  wait_exit(pid_, std::chrono::seconds(5));
  pid_ = -1;
  std::error_code ec;
  // A killed server cannot unlink its socket; the error code keeps a missing one from throwing,
  // which matters in the destructor.
  std::filesystem::remove(socket_, ec);
}

void RedisServer::pause() {
  if (pid_ > 0) ::kill(pid_, SIGSTOP);
}

void RedisServer::resume() {
  if (pid_ > 0) ::kill(pid_, SIGCONT);
}

// The arguments go through the shell unquoted, so the caller quotes values with spaces or special
// characters. Standard output alone is returned.
std::string RedisServer::cli(const std::string& args) const {
  const std::string command = fmt::format("{} -s {} {}", kCli, socket_.string(), args);
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  if (!pipe) throw std::runtime_error("redis-cli failed");
  std::string out;
  std::array<char, 4096> buffer{};
  while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe.get()))
    out.append(buffer.data(), n);
  return out;
}

}  // namespace zoplin::test
