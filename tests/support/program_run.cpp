// Whole-program runs for tests; see program_run.h.
#include "tests/support/program_run.h"

#include <stdexcept>

#include "calendar/calendar_file.h"
#include "calendar/data_files.h"

namespace kivo::testing {

// Drives the calendar's main program from scripted keys on a private directory, and lets a test
// reach past it into the calendar file. The session is built last, on the terminal, clock and
// directory held here. Days are read and stored through a separate CalendarFile for each call, not
// through the session's own.
ProgramRun::ProgramRun(const std::string& today, bool make_files) : clock_(today) {
  if (make_files) calendar::create_missing_data_files(dir_.path().string());
  session_ = std::make_unique<calendar::Session>(terminal_, clock_, calendar_path());
  session_->phone_path = dir_.file(calendar::kPhoneFileName);
}

bool ProgramRun::run(const std::string& script) {
  terminal_.type(script);
  try {
    calendar::run_program(*session_);
  } catch (const term::ScriptExhausted&) {
    // Running out of keys unwinds from mid-screen, so the calendar can still be open here.
    if (session_->calendar.is_open()) session_->calendar.close();
    return false;
  }
  return true;
}

std::optional<std::string> ProgramRun::stored_day(const std::string& key) const {
  calendar::CalendarFile file(calendar_path());
  if (!file.open().ok()) throw std::runtime_error("cannot open the calendar file");
  const auto day = file.read_day(key);
  file.close();
  if (!day.ok() || !day->on_file) return std::nullopt;
  return day->text;
}

void ProgramRun::store_day(const std::string& key, const std::string& text) const {
  calendar::CalendarFile file(calendar_path());
  if (!file.open().ok()) throw std::runtime_error("cannot open the calendar file");
  // store must be told whether the day has a record; a failed read falls back on a default
  // StoredDay.
  const bool found = file.read_day(key).value_or(calendar::StoredDay{}).on_file;
  if (!file.store(key, text, found).ok()) throw std::runtime_error("cannot store a day");
  file.close();
}

std::string day_with_line(int line, const std::string& text) {
  std::string day(calendar::kDayTextLength, ' ');
  calendar::set_day_line(day, line, text);
  return day;
}

}  // namespace kivo::testing
