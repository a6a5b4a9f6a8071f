// The yardstick for finding days: the same point look-ups made straight
// through SQLite's C API on a calendar file, with nothing of ours between.
#pragma once

#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace kivo::bench {

class DirectLookup {
 public:
  explicit DirectLookup(const std::string& path);
  ~DirectLookup();
  DirectLookup(const DirectLookup&) = delete;
  DirectLookup& operator=(const DirectLookup&) = delete;

  // One look-up in its own read transaction; the record's text into `text`.
  bool find(const std::string& key, std::string& text);
  // All `keys` in one read transaction.
  int find_all(const std::vector<std::string>& keys, std::string& text);

 private:
  bool step_one(const std::string& key, std::string& text);
  sqlite3* db_ = nullptr;
  sqlite3_stmt* find_ = nullptr;
};

}  // namespace kivo::bench
