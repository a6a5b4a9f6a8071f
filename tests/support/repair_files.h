// Data files for the repair tests: a sound calendar or directory of known
// records, the damage done to its bytes, and the runs of a tool on them.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "calendar/calendar_file.h"
#include "phone/phone_record.h"
#include "repair/repair.h"
#include "store/keyed_file.h"
#include "tests/support/files.h"
#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"

namespace kivo::repair::fixture {

// The page size of the data files.
inline constexpr std::size_t kPage = 8192;

enum class Tool { Daymend, Telrep };

inline const FileKind& kind_of(Tool tool) { return tool == Tool::Daymend ? calendar_kind() : phone_kind(); }
inline void PrintTo(Tool tool, std::ostream* os) { *os << kind_of(tool).tool; }

inline std::string slurp(const std::string& path) { return kivo::testing::read_bytes(path).value_or(""); }
inline void spit(const std::string& path, const std::string& bytes) {
  kivo::testing::write_bytes(path, bytes);
}

// The 20 days of the sound calendar: 1 to 20 January 1993.
inline std::vector<std::string> calendar_keys() {
  std::vector<std::string> keys;
  for (int day = 1; day <= 20; ++day)
    keys.push_back("9301" + std::string(day < 10 ? "0" : "") + std::to_string(day));
  return keys;
}

inline std::string day_record(const std::string& key) {
  return key + kivo::testing::day_with_line(33, "A- day " + key);
}

// A program that opened `path` for update and was killed: with `log`, the
// records `stored` (new ones, or new versions) are in the log, each
// committed as a change of its own;
// without it, a group of changes broken off left its journal (enough days
// that some of them reached the file).
inline void crash_leaving(const std::string& path, std::size_t record_length, std::size_t key_length,
                          bool log, const std::vector<std::string>& stored) {
  const pid_t child = ::fork();
  if (child == 0) {
    store::KeyedFile file(path, record_length, key_length);
    bool ok = file.open(store::OpenMode::Update).ok();
    if (log) {
      // A record of a key already there is rewritten.
      for (const std::string& record : stored)
        ok = ok && (file.write(record).ok() || file.rewrite(record).ok());
    } else {
      ok = ok && file.begin_changes().ok();
      for (int i = 0; ok && i < 800; ++i) ok = file.write(day_record(std::to_string(950000 + i))).ok();
    }
    ::_exit(ok ? 0 : 1);  // no close: as a crash leaves it
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_EQ(WEXITSTATUS(status), 0);
}
inline void crash_leaving(const std::string& path, std::size_t record_length, std::size_t key_length,
                          bool log, const std::string& stored) {
  crash_leaving(path, record_length, key_length, log, std::vector<std::string>{stored});
}

// The pages of which a write-ahead log holds a copy.
inline std::set<std::size_t> pages_in_log(const std::string& log) {
  constexpr std::size_t kLogHeader = 32, kFrameHeader = 24;
  std::set<std::size_t> pages;
  for (std::size_t at = kLogHeader; at + kFrameHeader <= log.size(); at += kFrameHeader + kPage) {
    const auto* p = reinterpret_cast<const unsigned char*>(log.data()) + at;
    pages.insert((std::size_t{p[0]} << 24) | (std::size_t{p[1]} << 16) | (std::size_t{p[2]} << 8) | p[3]);
  }
  return pages;
}

// Writes whole records into a keyed file made at `path`.
inline void put_records(const std::string& path, std::size_t record_length, std::size_t key_length,
                        const std::vector<std::string>& records) {
  ASSERT_TRUE(store::KeyedFile::create_if_missing(path, record_length, key_length).ok());
  store::KeyedFile file(path, record_length, key_length);
  ASSERT_TRUE(file.open(store::OpenMode::Update).ok());
  for (const std::string& record : records)
    ASSERT_TRUE(file.write(record).ok()) << record.substr(0, key_length);
  ASSERT_TRUE(file.close().ok());
}

inline void make_calendar(const std::string& path, const std::vector<std::string>& keys) {
  std::vector<std::string> records;
  for (const std::string& key : keys) records.push_back(day_record(key));
  put_records(path, calendar::kDayRecordLength, calendar::kDayKeyLength, records);
}

// Every record of a keyed file, in key order; nothing when it does not open.
inline std::vector<std::string> records_of(const std::string& path, std::size_t record_length,
                                           std::size_t key_length) {
  store::KeyedFile file(path, record_length, key_length);
  std::vector<std::string> records;
  if (!file.open(store::OpenMode::Input).ok()) return records;
  if (file.start_not_less(std::string(key_length, '\0')).ok()) {
    for (auto record = file.read_next(); record.ok(); record = file.read_next()) records.push_back(*record);
  }
  file.close();
  return records;
}

inline std::vector<std::string> keys_of(const std::string& path, std::size_t record_length,
                                        std::size_t key_length) {
  std::vector<std::string> keys;
  for (const std::string& record : records_of(path, record_length, key_length)) {
    keys.push_back(record.substr(0, key_length));
  }
  return keys;
}

// Runs an SQL script on a file with the sqlite3 program, for damage our
// own file unit refuses to write.
inline bool sqlite3_program(const std::string& path, const std::string& sql) {
  const std::string command = "sqlite3 '" + path + "' \"" + sql + "\" 2>&1";
  return std::system(command.c_str()) == 0;
}

inline bool have_sqlite3_program() { return std::system("command -v sqlite3 >/dev/null 2>&1") == 0; }

// The lines of a file that hold set-aside records (not its comments).
inline std::vector<std::string> rejected_lines(const std::string& path) {
  std::vector<std::string> lines;
  std::istringstream in(slurp(path));
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line[0] != '#') lines.push_back(line);
  }
  return lines;
}

// The name of a table row's test: the row's `id` with every character a
// test's name may not hold made '_'.
struct CaseName {
  template <typename Param>
  std::string operator()(const ::testing::TestParamInfo<Param>& info) const {
    std::string name;
    for (const char c : std::string(info.param.id))
      name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
  }
};

}  // namespace kivo::repair::fixture
