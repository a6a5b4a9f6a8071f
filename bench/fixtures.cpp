// The benchmark fixtures; see fixtures.h.
#include "bench/fixtures.h"

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "calendar/calendar_file.h"
#include "calendar/data_files.h"
#include "phone/phone_record.h"
#include "store/keyed_file.h"

namespace kivo::bench {

namespace {

constexpr const char* kWords[] = {"Meeting with the board",        "Bring the quarterly papers",
                                  "Call the printer about proofs", "Lunch at the harbour cafe",
                                  "Review the budget draft",       "Dentist, then the post office"};

// Within the decade this holds for 1992 and 1996, which gives 10 * 365 + 2 = 3652 days.
bool leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// `month` counts from 1 and must lie in 1 to 12, as it indexes the table unchecked.
int days_in(int year, int month) {
  constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && leap(year) ? 29 : kDays[month - 1];
}

// Turns a failed status into an exception that names the step, so the first failure ends the
// writing.
void check(store::FileStatus status, const std::string& what) {
  if (!status.ok()) throw std::runtime_error(what + " failed with status " + status.str());
}

// Writes `records` into a new keyed file at `path` as one change.
template <typename Fill>
void write_file(const std::string& path, std::size_t record_length, std::size_t key_length, Fill fill) {
  store::KeyedFile file(path, record_length, key_length);
  check(file.open(store::OpenMode::Output), "opening " + path);
  check(file.begin_changes(), "starting the changes of " + path);
  // `fill` produces the records and hands each to this callback. A failed write throws out of
  // `fill`, so the commit below is not reached.
  fill([&](const std::string& record) { check(file.write(record), "writing into " + path); });
  check(file.commit_changes(), "committing " + path);
  check(file.close(), "closing " + path);
}

}  // namespace

std::string full_day_text(const std::string& key, int variant) {
  std::string text(calendar::kDayTextLength, ' ');
  constexpr int kWordCount = static_cast<int>(sizeof kWords / sizeof kWords[0]);
  for (int n = 1; n <= calendar::kLinesPerDay; ++n) {
    std::string line = n % 4 == 1 ? "A- " : "";
    line += kWords[(n + variant) % kWordCount];
    line += " " + key + " #" + std::to_string(n) + " v" + std::to_string(variant);
    while (line.size() < static_cast<std::size_t>(calendar::kLineWidth)) line += '.';
    calendar::set_day_line(text, n, line);
  }
  return text;
}

const std::vector<std::string>& decade_keys() {
  // Built on the first call and kept, so callers may hold the reference for the rest of the
  // program.
  static const std::vector<std::string> kKeys = [] {
    std::vector<std::string> keys;
    for (int year = 1990; year <= 1999; ++year) {
      for (int month = 1; month <= 12; ++month) {
        for (int day = 1; day <= days_in(year, month); ++day) {
          char key[32];
          // The year is cut to two digits, 1990 to 90. All years share one century, so the order
          // of the loops is also the text order of the keys.
          std::snprintf(key, sizeof key, "%02d%02d%02d", year % 100, month, day);
          keys.emplace_back(key);
        }
      }
    }
    return keys;
  }();
  return kKeys;
}

void write_decade(const std::string& dir, int variant) {
  write_file(dir + "/" + calendar::kCalendarFileName, calendar::kDayRecordLength, calendar::kDayKeyLength,
             [&](const auto& put) {
               // A record is the key followed directly by the day's text.
               for (const std::string& key : decade_keys()) put(key + full_day_text(key, variant));
             });
  write_file(
      dir + "/" + calendar::kPhoneFileName, calendar::kPhoneRecordLength, calendar::kPhoneKeyLength,
      [&](const auto& put) {
        // Locaters spread over the alphabet, as a directory reviewed by
        // letter would have them.
        for (int i = 0; i < kPhoneEntries; ++i) {
          char locater[32];
          // Entry 0 is A0000, entry 25 is Z0025 and entry 26 is A0026. The running number keeps
          // the locaters distinct, and they are written out of alphabetical order.
          std::snprintf(locater, sizeof locater, "%c%04d", 'A' + i % 26, i);
          const std::string name = "PERSON " + std::to_string(i) + " OF THE DIRECTORY";
          const char* number = i % 2 == 0 ? "(555) 123-4567" : "(555) 765-4321";
          put(phone::PhoneRecord::make(locater, phone::upper_case(name), number, "Met at the trade fair")
                  .bytes());
        }
      });
}

void write_empty(const std::string& dir) {
  for (const char* name : {calendar::kCalendarFileName, calendar::kPhoneFileName}) {
    std::error_code ignored;
    // The error code keeps remove from throwing; a file that is not there is no error.
    std::filesystem::remove(dir + "/" + name, ignored);
  }
  check(calendar::create_missing_data_files(dir), "creating empty data files in " + dir);
}

// `path_` is read from `dir_`, so `dir_` must stay declared before it in the class.
ScratchDir::ScratchDir() : path_(dir_.path().string()) {
  if (!dir_.ok()) throw std::runtime_error("cannot make a temporary directory");
}

}  // namespace kivo::bench
