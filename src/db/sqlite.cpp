// SQLite calls behind the Conn and Stmt wrappers.
#include "db/sqlite.hpp"

#include <string>
#include <unordered_map>

#include <sqlite3.h>

namespace zoplin::db {
namespace detail {

// The idle statements of one connection by their text. A statement in use is not in the map, so
// a second user of the same text while the first still steps gets a statement of its own, which
// is finalised when it goes.
class StmtCache {
 public:
  // Enough for every fixed statement of the program; texts built per call beyond that are
  // finalised rather than kept.
  static constexpr std::size_t kLimit = 256;

  StmtCache() = default;
  StmtCache(const StmtCache&) = delete;
  StmtCache& operator=(const StmtCache&) = delete;
  ~StmtCache() { clear(); }

  sqlite3_stmt* take(std::string_view sql) {
    auto it = idle_.find(sql);
    if (it == idle_.end()) return nullptr;
    sqlite3_stmt* stmt = it->second;
    idle_.erase(it);
    return stmt;
  }

  void give_back(sqlite3_stmt* stmt) noexcept {
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    if (!closed_ && idle_.size() < kLimit) {
      try {
        if (idle_.try_emplace(sqlite3_sql(stmt), stmt).second) return;
      } catch (...) {  // NOLINT(bugprone-empty-catch): out of memory, the statement is finalised
      }
    }
    sqlite3_finalize(stmt);
  }

  // Finalises the idle statements; statements still out are finalised when they come back.
  void close() noexcept {
    closed_ = true;
    clear();
  }

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept {
      return std::hash<std::string_view>{}(s);
    }
  };

  void clear() noexcept {
    for (auto& [sql, stmt] : idle_) sqlite3_finalize(stmt);
    idle_.clear();
  }

  std::unordered_map<std::string, sqlite3_stmt*, Hash, std::equal_to<>> idle_;
  bool closed_ = false;
};

}  // namespace detail

Stmt& Stmt::operator=(Stmt&& other) noexcept {
  if (this != &other) {
    release();
    stmt_ = std::exchange(other.stmt_, nullptr);
    db_ = other.db_;
    cache_ = std::move(other.cache_);
    bind_error_ = std::move(other.bind_error_);
    failed_ = other.failed_;
  }
  return *this;
}

Stmt::~Stmt() { release(); }

void Stmt::release() noexcept {
  if (!stmt_) return;
  if (cache_ && !failed_)
    cache_->give_back(stmt_);
  else
    sqlite3_finalize(stmt_);
  stmt_ = nullptr;
  cache_.reset();
}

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
  failed_ = true;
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
  conn.set_busy_timeout(kBusyTimeout);
  return conn;
}

Result<Conn> Conn::open_memory() { return open(":memory:"); }

Conn::Conn(sqlite3* db) : db_(db), cache_(std::make_shared<detail::StmtCache>()) {}

void Conn::close() noexcept {
  if (cache_) cache_->close();
  cache_.reset();
  sqlite3_close_v2(db_);  // a statement still out keeps the handle until it is finalised
  db_ = nullptr;
}

Conn& Conn::operator=(Conn&& other) noexcept {
  if (this != &other) {
    close();
    db_ = std::exchange(other.db_, nullptr);
    cache_ = std::move(other.cache_);
  }
  return *this;
}

Conn::~Conn() { close(); }

Result<Stmt> Conn::prepare(std::string_view sql) {
  if (!db_) return Err{"database closed"};
  if (sqlite3_stmt* cached = cache_->take(sql)) return Stmt(cached, db_, cache_);
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return Err{sqlite3_errmsg(db_)};
  }
  if (!stmt) return Err{"empty statement"};
  return Stmt(stmt, db_, cache_);
}

bool Conn::readable(std::string_view table) {
  std::string sql = "SELECT 1 FROM \"";
  for (char c : table) sql += c == '"' ? std::string("\"\"") : std::string(1, c);
  // One probe of the rowid: a search that reads at most one page path, never a scan.
  auto stmt = prepare(sql + "\" WHERE rowid = 0");
  return stmt && stmt->step().has_value();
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

void Conn::set_busy_timeout(std::chrono::milliseconds timeout) {
  sqlite3_busy_timeout(db_, static_cast<int>(timeout.count()));
}

void Conn::set_busy_handler(int (*handler)(void*, int), void* context) {
  sqlite3_busy_handler(db_, handler, context);
}

std::int64_t Conn::changes() const { return sqlite3_changes64(db_); }
std::string Conn::last_error() const { return sqlite3_errmsg(db_); }
bool Conn::busy() const { return (sqlite3_extended_errcode(db_) & 0xff) == SQLITE_BUSY; }

}  // namespace zoplin::db
