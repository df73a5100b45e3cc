// Shared test helpers: temporary directories, a migrated in-memory store, captured log lines.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "db/sqlite.hpp"
#include "util/log.hpp"

namespace zoplin::test {

// A fresh directory under the process's temporary root, removed when the object goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// An in-memory database with the current schema and the settings defaults.
db::Conn memory_db();

// Collects every log line while alive, instead of printing it.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  std::vector<std::string> lines() const;
  std::vector<std::string> errors() const;
  bool contains(const std::string& needle) const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> out_;
  std::vector<std::string> err_;
};

// Sets (or, for a null value, removes) one environment variable and puts back the old value when
// it goes away.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// Writes text to a file, creating its directories.
void write_file(const std::filesystem::path& path, const std::string& text);
std::string read_file(const std::filesystem::path& path);
// The permission bits of a file (a link is followed); a failed stat fails the test and answers 0.
unsigned mode_of(const std::filesystem::path& path);

}  // namespace zoplin::test
