// Small helpers shared by the backup, delete-a-year and switch tests: a
// calendar file filled with days, its keys read back, whole files read as
// bytes, and a file-size limit that makes the disk look full.
#pragma once

#include <signal.h>
#include <sys/resource.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "calendar/calendar_file.h"

namespace kivo::calendar::fixtures {

inline std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

inline void spit(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Stores each (key, day text) in the calendar file at `path`, which must exist.
inline void put_days(const std::string& path, const std::vector<std::pair<std::string, std::string>>& days) {
  CalendarFile file(path);
  if (!file.open().ok()) throw std::runtime_error("cannot open " + path);
  for (const auto& [key, text] : days) {
    std::string old;
    bool found = file.find(key, old);
    if (!file.store(key, text, found).ok()) throw std::runtime_error("cannot store " + key);
  }
  file.close();
}

// Every record of the calendar file at `path`, in key order.
inline std::vector<std::string> records_of(const std::string& path) {
  CalendarFile file(path);
  if (!file.open().ok()) throw std::runtime_error("cannot open " + path);
  std::vector<std::string> records;
  file.scan(std::string(kDayKeyLength, '\0'), [&](const std::string& record) {
    records.push_back(record);
    return true;
  });
  file.close();
  return records;
}

inline std::vector<std::string> keys_of(const std::string& path) {
  std::vector<std::string> keys;
  for (const std::string& record : records_of(path)) keys.push_back(record.substr(0, kDayKeyLength));
  return keys;
}

// While it lives, no file of this process grows past `bytes`: writes beyond
// fail as on a full disk (EFBIG), and the signal that would kill the
// process is ignored.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old_);
    old_handler_ = signal(SIGXFSZ, SIG_IGN);
    rlimit limit = old_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    signal(SIGXFSZ, old_handler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit old_{};
  void (*old_handler_)(int) = SIG_DFL;
};

}  // namespace kivo::calendar::fixtures
