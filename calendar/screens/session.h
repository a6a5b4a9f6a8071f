// What the main program holds between its screens, and the steps of its
// main loop.
//
// Every screen is a function that takes the session, draws, reads keys and
// returns the step that comes next; the main loop runs the steps, so no
// screen ever calls another and a long walk through the weeks never grows
// the stack.
#pragma once

#include <string>
#include <vector>

#include "calendar/calendar_file.h"
#include "calendar/dates.h"
#include "folder/data_folder.h"
#include "store/folder_lock.h"
#include "term/screen.h"
#include "term/terminal.h"

namespace kivo::calendar {

enum class Step {
  FrontMenu,
  DayRecorder,
  WeekReview,  // builds the week of the selected date, then the grid
  WeekGrid,    // shows the grid as last built and reads a key
  AppointmentList,
  ChangeDate,
  Phone,
  BackupRetrieve,
  DeleteYear,
  End,            // the screen is cleared and the program ends
  EndKeepScreen,  // the program ends leaving its last screen standing
};

// Where a date recompute goes when it is done.
enum class Continuation { FrontMenu, DayRecorder, WeekReview, WeekGrid, AppointmentList };

struct WeekAppointment {
  Day date;
  int line_number = 0;  // 1..96
  DayLine text;
};

inline constexpr std::size_t kWeekAppointmentLimit = 38;

struct WeekView {
  std::vector<std::string> grid;  // 25 lines of 80 cp437 bytes
  DateText sunday_text;
  std::vector<WeekAppointment> appointments;  // at most 38
  bool some_day_unreadable = false;           // a day of the week could not be read
};

struct Session {
  Session(term::Terminal& terminal_in, const Clock& clock_in, std::string calendar_path = kCalendarFileName)
      : terminal(terminal_in), clock(clock_in), calendar(std::move(calendar_path)) {}

  term::Terminal& terminal;
  const Clock& clock;
  term::Screen screen;
  CalendarFile calendar;
  CalendarDates dates;
  WeekView week;
  // Shown on day-recorder lines past the end of the day.
  std::string empty_line_pattern = std::string(40, '\x09');
  // Where the directory keeps its file.
  std::string phone_path = folder::kDirectoryFileName;
  int exit_status = 0;
  // One program per data folder: held from start-up to the end of the run,
  // the time in the directory included.
  store::FolderLock folder_lock;
  // Set when the program ends leaving its last screen standing.
  bool keep_screen_at_end = false;

  // Draws nothing; shows the session's screen on the terminal.
  void show() { terminal.show(screen); }
};

// Runs the recompute on the working date and says where to go next. A day
// of year outside 1-366 shows the day error, closes the calendar file and
// ends the program.
Step recompute(Session& session, Continuation continuation);

// The start-up: takes the data folder's lock (or says that another program
// holds it), says that a year's deletion waits for kivo-start when it does
// (and opens nothing), opens the calendar file (or shows why it cannot),
// takes today's date and recomputes it; returns the first step.
Step start_up(Session& session);

// The calendar file could not be opened for update (`status`): says why,
// waits for Enter and ends the program.
Step calendar_file_error(Session& session, store::FileStatus status);

// Runs the whole program from start-up to its end; returns the exit status.
int run_program(Session& session);

// The calendar as kivo runs it: on `terminal` with the system clock, on the
// data files of `folder`, from start-up to its end. Returns whether its
// last screen is to stay standing once the terminal is put back.
bool run_calendar(term::Terminal& terminal, const std::string& folder);

// One screen of the main loop: runs `step` and returns the next one.
Step run_step(Session& session, Step step);

// The screens, one per step.
Step front_menu(Session& session);
Step day_recorder(Session& session);
Step week_review(Session& session);
Step week_grid(Session& session);
Step appointment_list(Session& session);
Step change_date(Session& session);
Step phone_handoff(Session& session);
Step backup_retrieve(Session& session);
Step delete_year(Session& session);
Step end_program(Session& session);

}  // namespace kivo::calendar
