// Test helpers and the per-process test environment.
#include "support/test_env.hpp"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "db/schema.hpp"
#include "db/settings_defaults.hpp"

namespace zoplin::test {
namespace fs = std::filesystem;

// Gives tests scratch directories, a ready in-memory store, captured logs, temporary environment
// values and small file helpers. Most of the classes undo their effect in the destructor, so scope
// decides how long it lasts. The log sink and the environment belong to the whole process, so
// overlapping captures or overrides affect each other.
TempDir::TempDir() {
  static std::atomic<int> n{0};
  const char* root = std::getenv("ZOPLIN_TEST_ROOT");
  // The pid separates processes that share a root and the counter separates objects within one, as
  // in "t1234-0" and "t1234-1".
  path_ = fs::path(root ? root : fs::temp_directory_path().string()) /
          ("t" + std::to_string(::getpid()) + "-" + std::to_string(n++));
  fs::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

db::Conn memory_db() {
  auto conn = db::Conn::open_memory();
  if (!conn) throw std::runtime_error(conn.error());
  // SQLite leaves foreign keys off by default and sets them per connection. Migration then has to
  // precede seeding, which needs the tables.
  if (auto r = conn->exec("PRAGMA foreign_keys = ON;"); !r) throw std::runtime_error(r.error());
  if (auto r = db::schema::migrate(*conn); !r) throw std::runtime_error(r.error());
  if (auto r = db::settings_defaults::seed_defaults(*conn); !r) throw std::runtime_error(r.error());
  return std::move(*conn);
}

LogCapture::LogCapture() {
  // The sink holds this object's address, so the destructor must clear it before the vectors and
  // mutex go away.
  util::log::set_sink([this](util::log::Stream s, const std::string& line) {
    std::lock_guard g(mutex_);
    (s == util::log::Stream::out ? out_ : err_).push_back(line);
  });
}

// This clears the sink rather than restoring an earlier one, so an outer capture stops collecting
// once an inner one ends.
LogCapture::~LogCapture() { util::log::set_sink({}); }

std::vector<std::string> LogCapture::lines() const {
  std::lock_guard g(mutex_);
  return out_;
}

std::vector<std::string> LogCapture::errors() const {
  std::lock_guard g(mutex_);
  return err_;
}

bool LogCapture::contains(const std::string& needle) const {
  std::lock_guard g(mutex_);
  for (const auto* v : {&out_, &err_})
    for (const auto& l : *v)
      if (l.find(needle) != std::string::npos) return true;
  return false;
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
  // The old value is copied before setenv can invalidate the pointer; an unset variable leaves
  // old_ empty, which differs from one set to "".
  if (const char* old = std::getenv(name)) old_ = old;
  if (value)
    ::setenv(name, value, 1);
  else
    ::unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
  if (old_)
    ::setenv(name_.c_str(), old_->c_str(), 1);
  else
    ::unsetenv(name_.c_str());
}

void write_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// A file that cannot be opened reads as "", the same as an empty one.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

unsigned mode_of(const std::filesystem::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  // The mask drops the file type but keeps the setuid, setgid and sticky bits: 0100644 becomes
  // 0644.
  return st.st_mode & 07777;
}

}  // namespace zoplin::test
