// The database engine under the keyed files, for the units of store/ alone:
// a connection, a statement, and the file status of an engine result.
// Private to the storage: SQLite is linked to it alone, and no header
// outside store/ includes this one.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "store/file_status.h"

namespace kivo::store::engine {

inline constexpr int kBusyTimeoutMs = 5000;

inline FileStatus status_of(int rc) {
  switch (rc & 0xff) {
    case SQLITE_FULL: return status::kDiskFull;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH: return status::kNoPermission;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: return status::kDamaged;
    default: return status::kIoError;
  }
}

// A statement that fails to prepare with a plain error names a table or a
// column the file lacks: not one of our files.
inline FileStatus status_of_prepare(int rc) {
  return (rc & 0xff) == SQLITE_ERROR ? status::kWrongFile : status_of(rc);
}

class Statement {
 public:
  Statement() = default;
  ~Statement() { finalize(); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  int prepare(sqlite3* db, const char* sql) {
    finalize();
    return sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr);
  }
  void finalize() {
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
  }
  sqlite3_stmt* get() const { return stmt_; }

  void bind(int index, std::string_view bytes) {
    // A zero-length blob, not NULL, when there are no bytes.
    if (bytes.empty()) {
      sqlite3_bind_zeroblob(stmt_, index, 0);
    } else {
      sqlite3_bind_blob(stmt_, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_STATIC);
    }
  }
  int step() { return sqlite3_step(stmt_); }
  std::string_view column_bytes(int index) const {
    const void* data = sqlite3_column_blob(stmt_, index);
    const int size = sqlite3_column_bytes(stmt_, index);
    if (data == nullptr || size <= 0) return {};
    return {static_cast<const char*>(data), static_cast<std::size_t>(size)};
  }
  std::int64_t column_int(int index) const { return sqlite3_column_int64(stmt_, index); }
  // Whether the column holds bytes (a blob), not a number, text or NULL.
  bool column_is_bytes(int index) const { return sqlite3_column_type(stmt_, index) == SQLITE_BLOB; }
  // Ends the statement's read at once, so no lock outlives the operation.
  void reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

class Connection {
 public:
  Connection() = default;
  ~Connection() { close(); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  int open(const std::string& path, int flags) {
    close();
    const int rc = sqlite3_open_v2(path.c_str(), &db_, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc == SQLITE_OK) {
      sqlite3_extended_result_codes(db_, 1);
      sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    }
    return rc;
  }
  int close() {
    const int rc = sqlite3_close(db_);
    db_ = nullptr;
    return rc;
  }
  int exec(const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr); }
  sqlite3* get() const { return db_; }
  // The engine's words for the last failure, for the repair's findings.
  std::string message() const { return db_ != nullptr ? sqlite3_errmsg(db_) : "cannot open"; }

  // Runs `sql`, handing the statement to `row` at each row; returns the
  // final result (SQLITE_DONE when every row was read).
  template <typename Row>
  int each_row(const char* sql, Row row) {
    Statement stmt;
    int rc = stmt.prepare(db_, sql);
    while (rc == SQLITE_OK && (rc = stmt.step()) == SQLITE_ROW) {
      row(stmt);
      rc = SQLITE_OK;
    }
    return rc;
  }

 private:
  sqlite3* db_ = nullptr;
};

}  // namespace kivo::store::engine
