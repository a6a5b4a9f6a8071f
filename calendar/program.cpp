// The main loop of the calendar, its start-up, the date recompute's
// continuations and the end of the program.
//
// Each screen returns the step that follows it, and only this loop moves
// from one to the next, so walking through thousands of weeks or days keeps
// the stack as it is.
#include <string>

#include "calendar/session.h"
#include "calendar/week_review.h"
#include "platform/field.h"

namespace kivo::calendar {

using platform::Attr;
using platform::Field;

namespace {

// kDaymendCol and kErrorPromptCol are positions inside kCalendarHurt. The text starts at column
// 11, so DAYMEND, from its 25th character, lies at column 35 and ENTER, from its 46th, at column
// 56. New wording means counting both again.
constexpr int kErrorLine = 6;
constexpr int kErrorCol = 11;
constexpr const char* kCalendarHurt = "Calendar file hurt. Run DAYMEND to fix. Hit [ENTER]!";
constexpr int kDaymendCol = 35;
constexpr int kErrorPromptCol = 56;

constexpr int kDayErrorLine = 20;
constexpr const char* kDayError = "DAY ERROR=";
// Directly after the ten characters of kDayError, which start at column 1.
constexpr int kDayErrorNumberCol = 11;
constexpr int kDayErrorWaitCol = 80;

// The read only holds the message on the screen. Its key is ignored, and the program ends
// whichever key it was.
Step calendar_file_error(Session& session) {
  platform::Screen& screen = session.screen;
  screen.clear();
  screen.put(kErrorLine, kErrorCol, kCalendarHurt);
  screen.put(kErrorLine, kDaymendCol, "DAYMEND", Attr::Attention);
  std::string prompt = "ENTER";
  platform::read_field(session.terminal, screen,
                       Field{kErrorLine, kErrorPromptCol, &prompt, Attr::Attention});
  return Step::End;
}

Step day_error(Session& session) {
  platform::Screen& screen = session.screen;
  screen.put(kDayErrorLine, 1, kDayError);
  screen.put(kDayErrorLine, kDayErrorNumberCol, session.dates.day_of_year);
  std::string wait = " ";
  platform::read_field(session.terminal, screen, Field{kDayErrorLine, kDayErrorWaitCol, &wait, Attr::Normal});
  return Step::End;
}

}  // namespace

// Picks the recompute stage from the continuation, runs it, and turns the continuation into a
// step. WeekGrid and AppointmentList have stages of their own; the other three take Full. A
// refused date gives Step::End whatever was asked for, so a caller that wants to carry on, as the
// appointment list does for each row, must compare the result with its own step first.
Step recompute(Session& session, Continuation continuation) {
  RecomputeStage stage = RecomputeStage::Full;
  if (continuation == Continuation::WeekGrid) stage = RecomputeStage::WeekGrid;
  if (continuation == Continuation::AppointmentList) stage = RecomputeStage::AppointmentList;
  if (!session.dates.recompute(stage)) return day_error(session);
  switch (continuation) {
    case Continuation::DayRecorder: return Step::DayRecorder;
    case Continuation::WeekReview: return Step::WeekReview;
    case Continuation::WeekGrid: return Step::WeekGrid;
    case Continuation::AppointmentList: return Step::AppointmentList;
    case Continuation::FrontMenu: break;
  }
  return Step::FrontMenu;
}

Step start_up(Session& session) {
  if (!session.calendar.open().ok()) return calendar_file_error(session);
  // The day recorder shows this pattern in entry lines past the day's 96 and cuts their
  // 14-character labels from it, so it must be filled before a screen runs.
  session.empty_line_pattern.assign(40, '\x09');
  prepare_week_grid(session.week);
  session.dates.today(session.clock);
  return recompute(session, Continuation::FrontMenu);
}

Step run_step(Session& session, Step step) {
  switch (step) {
    case Step::FrontMenu: return front_menu(session);
    case Step::DayRecorder: return day_recorder(session);
    case Step::WeekReview: return week_review(session);
    case Step::WeekGrid: return week_grid(session);
    case Step::AppointmentList: return appointment_list(session);
    case Step::ChangeDate: return change_date(session);
    case Step::Phone: return phone_handoff(session);
    case Step::BackupRetrieve: return backup_retrieve(session);
    case Step::DeleteYear: return delete_year(session);
    // The end steps run no screen and come back unchanged, which stops the loop in run_program.
    case Step::End:
    case Step::EndKeepScreen: break;
  }
  return step;
}

Step end_program(Session& session) {
  // The file may never have opened: a failed start-up also arrives here with Step::End.
  if (session.calendar.is_open()) session.calendar.close();
  session.screen.clear();
  session.show();
  return Step::End;
}

int run_program(Session& session) {
  Step step = start_up(session);
  while (step != Step::End && step != Step::EndKeepScreen) step = run_step(session, step);
  // End closes the file and clears the screen. EndKeepScreen only closes the file, so what the
  // last screen drew is left standing.
  if (step == Step::End) {
    end_program(session);
  } else if (session.calendar.is_open()) {
    session.calendar.close();
  }
  session.keep_screen_at_end = step == Step::EndKeepScreen;
  return session.exit_status;
}

}  // namespace kivo::calendar
