// SQLite calls behind the Conn and Stmt wrappers.
#include "db/sqlite.hpp"

#include <sqlite3.h>

namespace zoplin::db {

Stmt& Stmt::operator=(Stmt&& other) noexcept {
  if (this != &other) {
    sqlite3_finalize(stmt_);
    stmt_ = std::exchange(other.stmt_, nullptr);
    db_ = other.db_;
    bind_error_ = std::move(other.bind_error_);
  }
  return *this;
}

Stmt::~Stmt() { sqlite3_finalize(stmt_); }

void Stmt::note_bind(int rc) {
  if (rc != SQLITE_OK && bind_error_.empty()) bind_error_ = sqlite3_errstr(rc);
}

Stmt& Stmt::bind(int index, std::string_view text) {
  note_bind(
      sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
  return *this;
}

Stmt& Stmt::bind(int index, std::int64_t value) {
  note_bind(sqlite3_bind_int64(stmt_, index, value));
  return *this;
}

Stmt& Stmt::bind(int index, double value) {
  note_bind(sqlite3_bind_double(stmt_, index, value));
  return *this;
}

Stmt& Stmt::bind(int index, Null) {
  note_bind(sqlite3_bind_null(stmt_, index));
  return *this;
}

Stmt& Stmt::bind(int index, const std::optional<std::string>& text) {
  return text ? bind(index, std::string_view(*text)) : bind(index, Null{});
}

Result<bool> Stmt::step() {
  if (!bind_error_.empty()) return Err{bind_error_};
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return Err{sqlite3_errmsg(db_)};
}

Result<void> Stmt::run() {
  for (;;) {
    TRY_ASSIGN(bool row, step());
    if (!row) return ok();
  }
}

void Stmt::reset() { sqlite3_reset(stmt_); }

int Stmt::column_count() const { return sqlite3_column_count(stmt_); }
bool Stmt::is_null(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }
bool Stmt::is_text(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_TEXT; }

std::optional<std::string> Stmt::text(int col) const {
  if (!is_text(col)) return std::nullopt;
  return as_text(col);
}

std::optional<std::string> Stmt::as_text(int col) const {
  if (is_null(col)) return std::nullopt;
  const unsigned char* p = sqlite3_column_text(stmt_, col);
  int n = sqlite3_column_bytes(stmt_, col);
  if (!p) return std::string();
  return std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n));
}

std::int64_t Stmt::int64(int col) const { return sqlite3_column_int64(stmt_, col); }
double Stmt::real(int col) const { return sqlite3_column_double(stmt_, col); }

Result<Conn> Conn::open(const std::filesystem::path& path) {
  const std::string& name = path.native();
  if (name.find('\0') != std::string::npos) return Err{"database path contains a NUL byte"};
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(
      name.c_str(), &raw,
      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
  Conn conn(raw);  // owns the handle even when the open failed
  if (rc != SQLITE_OK) return Err{raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc)};
  return conn;
}

Result<Conn> Conn::open_memory() { return open(":memory:"); }

Conn& Conn::operator=(Conn&& other) noexcept {
  if (this != &other) {
    sqlite3_close_v2(db_);
    db_ = std::exchange(other.db_, nullptr);
  }
  return *this;
}

Conn::~Conn() { sqlite3_close_v2(db_); }

Result<Stmt> Conn::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return Err{sqlite3_errmsg(db_)};
  }
  if (!stmt) return Err{"empty statement"};
  return Stmt(stmt, db_);
}

Result<void> Conn::exec(std::string_view batch) {
  std::string text(batch);
  char* msg = nullptr;
  int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &msg);
  if (rc == SQLITE_OK) return ok();
  std::string error = msg ? msg : sqlite3_errstr(rc);
  sqlite3_free(msg);
  return Err{error};
}

std::int64_t Conn::changes() const { return sqlite3_changes64(db_); }
std::string Conn::last_error() const { return sqlite3_errmsg(db_); }

}  // namespace zoplin::db
