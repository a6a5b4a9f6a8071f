// Runs the calendar's main program in a temporary directory with a fixed
// clock and a scripted keyboard, for tests that drive whole screens.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "calendar/dates.h"
#include "calendar/screens/session.h"
#include "term/scripted_terminal.h"
#include "tests/support/temp_dir.h"

namespace kivo::testing {

class ProgramRun {
 public:
  // `today` is the clock's YYMMDD. With `make_files` the empty data files
  // are created first, as the start procedure does.
  explicit ProgramRun(const std::string& today = "930505", bool make_files = true);

  // Types `script` and runs the program from start-up. Returns true when
  // the program ended, false when it was still waiting for a key after the
  // last one.
  bool run(const std::string& script);

  calendar::Session& session() { return *session_; }
  term::ScriptedTerminal& terminal() { return terminal_; }
  const term::Screen& screen() const { return terminal_.screen(); }
  const TempDir& dir() const { return dir_; }
  std::string calendar_path() const { return dir_.file(calendar::kCalendarFileName); }

  // The day text stored for `key` (YYMMDD), or nothing when there is none;
  // opens the calendar file on its own.
  std::optional<std::string> stored_day(const std::string& key) const;
  // Stores a day text directly in the calendar file (the program must not
  // be running).
  void store_day(const std::string& key, const std::string& text) const;

 private:
  TempDir dir_;
  calendar::FixedClock clock_;
  term::ScriptedTerminal terminal_;
  std::unique_ptr<calendar::Session> session_;
};

// Whether `screen` shows the front menu with the arrow on its first item.
inline bool on_front_menu(const term::Screen& screen) {
  return screen.text(12, 17, 3) == "==>" && screen.text(12, 21, 16) == "Review this date";
}

// A 3840-character day text with `line` (1..96) set to `text`.
std::string day_with_line(int line, const std::string& text);

}  // namespace kivo::testing
