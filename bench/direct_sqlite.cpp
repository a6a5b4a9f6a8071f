// The direct look-ups; see direct_sqlite.h. The only bench unit that sees
// SQLite, and only to measure what the keyed file is held against.
#include "bench/direct_sqlite.h"

#include <sqlite3.h>

#include <stdexcept>

namespace kivo::bench {

DirectLookup::DirectLookup(const std::string& path) {
  // Read-only opening fails on a missing file instead of creating one. NOMUTEX leaves it to the
  // caller to use the connection from one thread at a time.
  if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v3(db_, "SELECT r FROM records WHERE k = ?1", -1, SQLITE_PREPARE_PERSISTENT, &find_,
                         nullptr) != SQLITE_OK) {
    throw std::runtime_error("cannot open " + path + " directly");
  }
}

DirectLookup::~DirectLookup() {
  // The statement goes first: sqlite3_close refuses a connection that still has unfinalized
  // statements.
  sqlite3_finalize(find_);
  sqlite3_close(db_);
}

bool DirectLookup::step_one(const std::string& key, std::string& text) {
  sqlite3_bind_blob(find_, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
  const bool found = sqlite3_step(find_) == SQLITE_ROW;
  if (found) {
    // The bytes are copied before the reset, which invalidates the column pointer.
    text.assign(static_cast<const char*>(sqlite3_column_blob(find_, 0)),
                static_cast<std::size_t>(sqlite3_column_bytes(find_, 0)));
  }
  // Without the reset the next bind would be refused; outside BEGIN and COMMIT it also ends the
  // read transaction.
  sqlite3_reset(find_);
  return found;
}

bool DirectLookup::find(const std::string& key, std::string& text) { return step_one(key, text); }

int DirectLookup::find_all(const std::vector<std::string>& keys, std::string& text) {
  sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr);
  int found = 0;
  // A key listed twice counts twice, and `text` ends up with the last record found.
  for (const std::string& key : keys) found += step_one(key, text) ? 1 : 0;
  sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
  return found;
}

}  // namespace kivo::bench
