// A fresh data folder for a run of the import: its empty data files, the
// command run in it through the shell (standard output and standard error
// together), and every line of every day it holds afterwards, read back
// with the calendar file's own reading.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>

#include "calendar/calendar_file.h"
#include "calendar/data_files.h"
#include "calendar/day_lines.h"
#include "tests/support/shell_run.h"
#include "tests/support/temp_dir.h"

namespace kivo::testing {

class ImportFolder {
 public:
  ImportFolder() { ok_ = dir_.ok() && calendar::create_missing_data_files(dir_.path().string()).ok(); }
  bool ok() const { return ok_; }
  std::string file(const std::string& name) const { return dir_.file(name); }

  ShellOutcome run(const std::string& command) const {
    return run_shell("cd " + shell_quoted(dir_.path().string()) + " && { " + command + " ; } 2>&1");
  }

  void write(const std::string& name, const std::string& text) const {
    std::ofstream(file(name), std::ios::binary) << text;
  }

  // Every non-blank line of every day: key, line number, text.
  std::map<std::string, std::map<int, std::string>> days() const {
    std::map<std::string, std::map<int, std::string>> out;
    calendar::CalendarFile f(file(calendar::kCalendarFileName));
    EXPECT_TRUE(f.open_for_reading().ok());
    f.scan("", [&out](const std::string& record) {
      const std::string key = record.substr(0, calendar::kDayKeyLength);
      const std::string text = record.substr(calendar::kDayKeyLength);
      for (int n = 1; n <= calendar::kLinesPerDay; ++n) {
        std::string line(calendar::day_line(text, n));
        line.erase(line.find_last_not_of(' ') + 1);
        if (!line.empty()) out[key][n] = line;
      }
      return true;
    });
    f.close();
    return out;
  }

 private:
  TempDir dir_;
  bool ok_ = false;
};

}  // namespace kivo::testing
