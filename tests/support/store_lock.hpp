// Another program holding the store's write lock: the sqlite3 shell, started on the file, in a
// BEGIN IMMEDIATE transaction until the test lets go, the way a database browser with an edit
// open or a backup tool holds it.
#pragma once

#include <sys/types.h>

#include <filesystem>

namespace zoplin::test {

class StoreLock {
 public:
  // Returns once the shell holds the lock; a failure fails the test and leaves held() false.
  explicit StoreLock(const std::filesystem::path& db);
  ~StoreLock();
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;

  bool held() const { return pid_ > 0; }
  // Commits the empty transaction and waits for the shell to end.
  void release();

 private:
  void start(const std::filesystem::path& db);
  pid_t pid_ = -1;
  int to_shell_ = -1;
};

}  // namespace zoplin::test
