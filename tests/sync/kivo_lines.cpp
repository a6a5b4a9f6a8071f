// The tests' hand on KIVO.DAT's lines, for the sync's tests that drive the
// real programs: as the day recorder would, it sets one line of a day and
// records the day in one change; and it lists every appointment line.
//
//   kivo_lines FOLDER set YYMMDD LINE TEXT   (TEXT "" clears the line)
//   kivo_lines FOLDER dump                   (YYMMDD LINE TEXT, one a line)
#include <cstdio>
#include <cstdlib>
#include <string>

#include "calendar/calendar_file.h"
#include "calendar/day_lines.h"
#include "folder/data_folder.h"

int main(int argc, char** argv) {
  using namespace kivo;
  if (argc < 3) return 2;
  calendar::CalendarFile file(folder::path_in(argv[1], folder::kCalendarFileName));
  if (!file.open().ok()) {
    std::fprintf(stderr, "kivo_lines: cannot open KIVO.DAT\n");
    return 1;
  }
  const std::string command = argv[2];
  if (command == "set" && argc == 6) {
    auto day = file.read_day(argv[3]);
    if (!day) return 1;
    calendar::set_day_line(day->text, std::atoi(argv[4]), argv[5]);
    if (!file.store(argv[3], day->text, day->on_file).ok()) return 1;
    return file.close().ok() ? 0 : 1;
  }
  if (command == "dump") {
    file.scan("", [](const std::string& record) {
      const std::string key = record.substr(0, calendar::kDayKeyLength);
      const std::string text = record.substr(calendar::kDayKeyLength);
      for (int n = 1; n <= calendar::kLinesPerDay; ++n) {
        std::string line(calendar::day_line(text, n));
        if (!calendar::is_appointment_line(line)) continue;
        line.erase(line.find_last_not_of(' ') + 1);
        std::printf("%s %d %s\n", key.c_str(), n, line.c_str());
      }
      return true;
    });
    return file.close().ok() ? 0 : 1;
  }
  return 2;
}
