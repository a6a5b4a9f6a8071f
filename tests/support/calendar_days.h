// Calendar files for the tests of backup, year deletion and the switch: a
// file filled with days, and its records and keys read back.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "calendar/calendar_file.h"

namespace kivo::testing {

// Stores each (key, day text) in the calendar file at `path`, which must exist.
inline void put_days(const std::string& path, const std::vector<std::pair<std::string, std::string>>& days) {
  calendar::CalendarFile file(path);
  if (!file.open().ok()) throw std::runtime_error("cannot open " + path);
  for (const auto& [key, text] : days) {
    const bool found = file.read_day(key).value_or(calendar::StoredDay{}).on_file;
    if (!file.store(key, text, found).ok()) throw std::runtime_error("cannot store " + key);
  }
  file.close();
}

// Every record of the calendar file at `path`, in key order.
inline std::vector<std::string> records_of(const std::string& path) {
  calendar::CalendarFile file(path);
  if (!file.open().ok()) throw std::runtime_error("cannot open " + path);
  std::vector<std::string> records;
  file.scan(std::string(calendar::kDayKeyLength, '\0'), [&](const std::string& record) {
    records.push_back(record);
    return true;
  });
  file.close();
  return records;
}

inline std::vector<std::string> keys_of(const std::string& path) {
  std::vector<std::string> keys;
  for (const std::string& record : records_of(path))
    keys.push_back(record.substr(0, calendar::kDayKeyLength));
  return keys;
}

}  // namespace kivo::testing
