// The sqlite3 shell on a pipe: the transaction begins, "held" comes back, and the lock stays until
// the commit is written.
#include "support/store_lock.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "support/child_exit.hpp"

extern char** environ;

namespace zoplin::test {
namespace {

void write_all(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

StoreLock::StoreLock(const std::filesystem::path& db) { start(db); }

void StoreLock::start(const std::filesystem::path& db) {
  int in[2];
  int out[2];
  ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  std::string path = db.string();
  char* args[] = {const_cast<char*>("sqlite3"), const_cast<char*>("-batch"), path.data(), nullptr};
  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, "sqlite3", &actions, nullptr, args, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  if (rc != 0) {
    ::close(in[1]);
    ::close(out[0]);
    FAIL() << "sqlite3 could not be started";
  }
  pid_ = pid;
  to_shell_ = in[1];
  // The shell waits up to 5 s for the lock itself, then prints the mark once it holds it.
  write_all(to_shell_, ".timeout 5000\nBEGIN IMMEDIATE;\n.print held\n");
  std::string seen;
  char c = 0;
  while (seen.find("held\n") == std::string::npos && ::read(out[0], &c, 1) == 1) seen += c;
  ::close(out[0]);
  if (seen.find("held\n") == std::string::npos) {
    release();
    FAIL() << "sqlite3 did not take the lock: " << seen;
  }
}

void StoreLock::release() {
  if (to_shell_ >= 0) {
    write_all(to_shell_, "COMMIT;\n.quit\n");
    ::close(to_shell_);
    to_shell_ = -1;
  }
  if (pid_ > 0) {
    (void)wait_exit(pid_, std::chrono::seconds(10));
    pid_ = -1;
  }
}

StoreLock::~StoreLock() { release(); }

}  // namespace zoplin::test
