// Drives and backup names; see floppy.h.
#include "calendar/floppy.h"

#include "calendar/day.h"
#include "folder/data_folder.h"
#include "text/fixed_text.h"

namespace kivo::calendar {

namespace {

using text::is_digit;

// Two digits whose text lies between `low` and `high`.
bool two_digits_within(std::string_view text, std::string_view low, std::string_view high) {
  // The length is tested first, so the two index reads stay inside the text. With two digits on
  // both sides, text order equals number order: "07" lies within "01" and "12", while "13" does
  // not.
  return text.size() == 2 && is_digit(text[0]) && is_digit(text[1]) && text >= low && text <= high;
}

// Expects two digits and checks nothing: "07" gives 7. Callers pass a number that make() accepted
// or characters they have tested.
int month_value(std::string_view mm) { return (mm[0] - '0') * 10 + (mm[1] - '0'); }

}  // namespace

bool valid_action(char c) { return c == 'B' || c == 'R'; }
bool valid_drive(char c) { return c == 'A' || c == 'B'; }
bool valid_year(std::string_view yy) { return two_digits_within(yy, "90", "99"); }
bool valid_period_code(char c) { return c == 'Q' || c == 'M'; }

// The code picks the upper bound, so "05" is good after M and refused after Q.
bool valid_period_number(char code, std::string_view nn) {
  if (code == 'Q') return two_digits_within(nn, "01", "04");
  if (code == 'M') return two_digits_within(nn, "01", "12");
  return false;
}

std::optional<BackupPeriod> BackupPeriod::make(char drive, std::string_view year, char code,
                                               std::string_view number) {
  if (!valid_drive(drive) || !valid_year(year) || !valid_period_code(code) ||
      !valid_period_number(code, number)) {
    return std::nullopt;
  }
  return BackupPeriod(drive, std::string(year), code, std::string(number));
}

// Quarter 2 starts at 3 * 2 - 2 = 4 and ends at 3 * 2 = 6; a month is its own first and last.
int BackupPeriod::first_month() const {
  const int n = month_value(number_);
  return code_ == 'Q' ? 3 * n - 2 : n;
}

int BackupPeriod::last_month() const {
  const int n = month_value(number_);
  return code_ == 'Q' ? 3 * n : n;
}

std::string BackupPeriod::start_key() const { return year_ + two_digits(first_month()) + "00"; }

bool BackupPeriod::holds(std::string_view key) const {
  // By the key's start alone: a record of the period whose day is no day is
  // still the period's, and the backup names it as left out.
  for (int m = first_month(); m <= last_month(); ++m) {
    if (key.starts_with(year_ + two_digits(m))) return true;
  }
  return false;
}

std::string BackupPeriod::dos_name() const {
  // Positions in the template: drive at 0, year at 6 and 7, code at 8, number at 10 and 11. The
  // replacements keep the length at 12, and the resize then adds four blanks.
  std::string name(kBackupNameTemplate);
  name[0] = drive_;
  name.replace(6, 2, year_);
  name[8] = code_;
  name.replace(10, 2, number_);
  name.resize(kBackupNameWidth, ' ');
  return name;
}

std::string BackupPeriod::drive_directory(const std::string& dir) const {
  return folder::path_in(dir, std::string(1, drive_));
}

std::string BackupPeriod::host_path(const std::string& dir) const {
  // Every character of the name past "?:" comes from a checked answer.
  const std::string name = dos_name();
  // Drops the "A:" in front and the padding behind, leaving ten characters such as "KIVO93Q.02".
  return drive_directory(dir) + "/" + name.substr(2, kBackupNameTemplate.size() - 2);
}

}  // namespace kivo::calendar
