// The floppy drives A: and B: and the names of backup files on them.
//
// Drive A: is the directory "A" in the data folder and B: the directory
// "B" (folder/data_folder.h); a user who has a removable disk points them at it with a symbolic
// link. A backup file is named from the template "?:KIVO???.??" by drive,
// year, period code and number. A BackupPeriod can only be made from
// answers that passed their checks, so nothing a user types ever reaches a
// path other than A/KIVOyyQ.nn or B/KIVOyyM.nn.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace kivo::calendar {

inline constexpr std::size_t kBackupNameWidth = 16;
inline constexpr std::string_view kBackupNameTemplate = "?:KIVO???.??";

// The answer checks of the backup questions. Letters are taken as typed
// (capitals only); two-character answers must be two digits within their
// bounds, so "1 " or "1/" is no month.
bool valid_action(char c);                                 // 'B' backup, 'R' retrieve
bool valid_drive(char c);                                  // 'A', 'B'
bool valid_year(std::string_view yy);                      // "90".."99"
bool valid_period_code(char c);                            // 'Q' quarter, 'M' month
bool valid_period_number(char code, std::string_view nn);  // "01".."04" after Q, "01".."12" after M

// One quarter or one month of a year on one drive.
class BackupPeriod {
 public:
  // Nothing unless every answer is valid.
  static std::optional<BackupPeriod> make(char drive, std::string_view year, char code,
                                          std::string_view number);

  char drive() const { return drive_; }
  const std::string& year() const { return year_; }
  char code() const { return code_; }
  const std::string& number() const { return number_; }

  // The first and last month ("01".."12") the period takes.
  int first_month() const;
  int last_month() const;
  // The key the period's day records start at: YYMM00 of its first month.
  std::string start_key() const;
  // Whether a date key YYMMDD lies in the period.
  bool holds(std::string_view key) const;

  // The name as the screens know it, "A:KIVO93Q.02" padded to 16 characters.
  std::string dos_name() const;
  // The file on disk: `dir`/A/KIVO93Q.02 ("A/KIVO93Q.02" when `dir` is
  // empty or ".").
  std::string host_path(const std::string& dir) const;
  // The directory that stands for the period's drive.
  std::string drive_directory(const std::string& dir) const;

 private:
  BackupPeriod(char drive, std::string year, char code, std::string number)
      : drive_(drive), year_(std::move(year)), code_(code), number_(std::move(number)) {}

  char drive_;
  std::string year_;
  char code_;
  std::string number_;
};

}  // namespace kivo::calendar
