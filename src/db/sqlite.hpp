// A small RAII layer over SQLite: a connection that owns its handle and prepared statements with
// numbered parameters. A statement goes back to its connection's cache when it goes out of scope,
// reset and unbound, so the next call with the same text skips SQLite's compile step; the serving
// statements are long enough that compiling them costs more than running them. Only src/db/
// includes sqlite3.h.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/result.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace zoplin::db {

// A NULL to bind.
struct Null {};

namespace detail {
class StmtCache;
}

class Stmt {
 public:
  Stmt(Stmt&& other) noexcept
      : stmt_(std::exchange(other.stmt_, nullptr)),
        db_(other.db_),
        cache_(std::move(other.cache_)),
        bind_error_(std::move(other.bind_error_)),
        failed_(other.failed_) {}
  Stmt& operator=(Stmt&& other) noexcept;
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  ~Stmt();

  // Parameters are numbered from 1. The first failed bind is reported by the next step().
  Stmt& bind(int index, std::string_view text);
  Stmt& bind(int index, const char* text) { return bind(index, std::string_view(text)); }
  Stmt& bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
  Stmt& bind(int index, std::int64_t value);
  Stmt& bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
  Stmt& bind(int index, double value);
  Stmt& bind(int index, Null);
  Stmt& bind(int index, const std::optional<std::string>& text);

  // Advances: true when a row is ready, false when the statement is done.
  Result<bool> step();
  // Steps until done, ignoring rows.
  Result<void> run();
  // Puts the statement back to its start, keeping the bindings.
  void reset();

  int column_count() const;
  bool is_null(int col) const;
  bool is_text(int col) const;
  // The column when its value is stored as text; nothing for NULL, numbers and blobs.
  std::optional<std::string> text(int col) const;
  // The column converted to text the way SQLite does (numbers become their decimal text);
  // nothing for NULL.
  std::optional<std::string> as_text(int col) const;
  std::int64_t int64(int col) const;
  double real(int col) const;

 private:
  friend class Conn;
  Stmt(sqlite3_stmt* stmt, sqlite3* db, std::shared_ptr<detail::StmtCache> cache)
      : stmt_(stmt), db_(db), cache_(std::move(cache)) {}
  void note_bind(int rc);
  // Hands the statement back to the cache it came from, or finalises it: always after a failed
  // step, since a statement whose recompile failed (a table renamed away) stays failed.
  void release() noexcept;

  sqlite3_stmt* stmt_ = nullptr;
  sqlite3* db_ = nullptr;
  std::shared_ptr<detail::StmtCache> cache_;
  std::string bind_error_;
  bool failed_ = false;
};

// How long a statement waits for a lock that another connection holds (another process's write
// transaction, a checkpoint) before it fails with "database is locked": long enough to ride out a
// backup, a sync tool or a database browser's short edit, short enough that the main thread,
// waiting on the Db lock behind it, stays responsive.
inline constexpr std::chrono::milliseconds kBusyTimeout{2000};

class Conn {
 public:
  // Opens read-write, created if missing, URI names allowed, without SQLite's own mutex, with the
  // busy timeout kBusyTimeout.
  static Result<Conn> open(const std::filesystem::path& path);
  // A private in-memory database, for tests.
  static Result<Conn> open_memory();

  Conn(Conn&& other) noexcept
      : db_(std::exchange(other.db_, nullptr)), cache_(std::move(other.cache_)) {}
  Conn& operator=(Conn&& other) noexcept;
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;
  ~Conn();

  // A statement of the text, from the cache when an idle one is there. A cached statement was
  // compiled against the schema of its first use: after a schema change its next step compiles
  // it again and reports what no longer resolves, so a check that a table exists steps.
  Result<Stmt> prepare(std::string_view sql);

  // True when the rowid table `table` can be read now (it exists and its file is readable).
  bool readable(std::string_view table);

  // Prepares and binds the arguments to ?1, ?2, … in order.
  template <class... A>
  Result<Stmt> query(std::string_view sql, A&&... args) {
    TRY_ASSIGN(Stmt stmt, prepare(sql));
    int index = 0;
    (stmt.bind(++index, std::forward<A>(args)), ...);
    return stmt;
  }

  // Prepares, binds and runs a statement that returns no rows.
  template <class... A>
  Result<void> execute(std::string_view sql, A&&... args) {
    TRY_ASSIGN(Stmt stmt, query(sql, std::forward<A>(args)...));
    return stmt.run();
  }

  // Runs a batch of statements separated by semicolons.
  Result<void> exec(std::string_view batch);

  // Replaces the busy timeout.
  void set_busy_timeout(std::chrono::milliseconds timeout);
  // Replaces the busy timeout by `handler`, called as SQLite calls a busy handler (with the
  // number of calls before it for the same lock): non-zero to try again. `context` outlives it.
  void set_busy_handler(int (*handler)(void* context, int calls), void* context);

  // Rows changed by the last INSERT, UPDATE or DELETE.
  std::int64_t changes() const;
  std::string last_error() const;
  // True when the last failed call met a lock that another connection holds (SQLITE_BUSY).
  bool busy() const;
  sqlite3* raw() const { return db_; }

 private:
  explicit Conn(sqlite3* db);
  void close() noexcept;
  sqlite3* db_ = nullptr;
  std::shared_ptr<detail::StmtCache> cache_;
};

// Runs `body` inside a write transaction taken at once (BEGIN IMMEDIATE), so that no other
// connection writes between what the body reads and what it writes; commits what it did, or rolls
// all of it back when it or the commit fails.
template <class F>
Result<void> in_write_transaction(Conn& conn, F&& body) {
  TRY(conn.exec("BEGIN IMMEDIATE;"));
  Result<void> done = std::forward<F>(body)();
  if (done) done = conn.exec("COMMIT;");
  if (!done) (void)conn.exec("ROLLBACK;");
  return done;
}

// The first column of the first row as stored text; nothing for no row, a value that is not text
// or any error. The single-key readers of the settings use this.
template <class... A>
std::optional<std::string> read_text(Conn& conn, std::string_view sql, A&&... args) {
  auto stmt = conn.query(sql, std::forward<A>(args)...);
  if (!stmt) return std::nullopt;
  auto row = stmt->step();
  if (!row || !*row) return std::nullopt;
  return stmt->text(0);
}

// The first column of every row whose value is stored as text, in row order; what was read
// before an error, which is not reported.
template <class... A>
std::vector<std::string> read_texts(Conn& conn, std::string_view sql, A&&... args) {
  std::vector<std::string> out;
  auto stmt = conn.query(sql, std::forward<A>(args)...);
  if (!stmt) return out;
  for (;;) {
    auto row = stmt->step();
    if (!row || !*row) break;
    if (auto text = stmt->text(0)) out.push_back(std::move(*text));
  }
  return out;
}

// The first column of the first row as an integer; nothing for no row or any error.
template <class... A>
std::optional<std::int64_t> read_int(Conn& conn, std::string_view sql, A&&... args) {
  auto stmt = conn.query(sql, std::forward<A>(args)...);
  if (!stmt) return std::nullopt;
  auto row = stmt->step();
  if (!row || !*row || stmt->is_null(0)) return std::nullopt;
  return stmt->int64(0);
}

}  // namespace zoplin::db
