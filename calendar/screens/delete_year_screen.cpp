// Delete a year, the screens: the year prompt, the confirmation, the work
// notice, and the end of the program with the notice (or the reason the
// year was not deleted) left standing on the terminal. The copy itself is
// delete_year.cpp's.
#include "calendar/delete_year.h"
#include "calendar/deletion_switch.h"

#include <string>

#include "calendar/floppy.h"
#include "calendar/screens/session.h"
#include "store/durable_file.h"
#include "term/field.h"

namespace kivo::calendar {

using term::Attr;
using term::Field;

namespace {

// Takes a two-character year, has it confirmed and hands the deletion to write_year_deletion, then
// turns the result into the next step of the main loop. After the prompt, each stage adds its
// lines to the same session.screen without clearing it, so the stages depend on their order. A
// linked calendar, a confirmation not given or a year with nothing on file goes back by way of
// recompute to the front menu. A finished or failed deletion ends the program with its last screen
// kept.
constexpr int kPromptLine = 1;
constexpr const char* kPrompt = "         Give year (90-99) to delete [??] and hit ENTER";
// Columns count from 1 and kPrompt is put at column 1, so its bracket falls on 38 and the first ?
// on 39; rewording the prompt moves this.
constexpr int kYearCol = 39;

constexpr int kConfirmLine = 3;
constexpr const char* kConfirm = "You said to delete 19??. If this is correct hit [F1] now else hit [ESC].";
// Places inside kConfirm: 19 stands at columns 20-21, so the year goes to 22; F1 starts at 50 and
// ESC at 68, each just after its bracket.
constexpr int kConfirmYearCol = 22;
constexpr int kF1Col = 50;
constexpr int kEscCol = 68;

constexpr int kNoticeLine = 5;
constexpr const char* kNotice = "The delete process takes a few minutes. Please wait until it is finished.";
constexpr int kDeletingLine = 8;
constexpr int kDeletingCol = 30;
constexpr const char* kDeleting = "D E L E T I N G";
constexpr int kEndCursorLine = 9;

constexpr int kFailureLine = 10;
constexpr const char* kNewFileFailed =
    "THE YEAR WAS NOT DELETED: KIVONEW.DAT COULD NOT BE WRITTEN (DISK FULL?).";
constexpr const char* kCalendarReadFailed =
    "THE YEAR WAS NOT DELETED: KIVO.DAT COULD NOT BE READ TO ITS END. RUN DAYMEND.";
constexpr const char* kMarkerFailed =
    "THE YEAR WAS NOT DELETED: THE MARKER FILE KIVONAME COULD NOT BE WRITTEN.";
constexpr int kUnchangedLine = 11;
constexpr const char* kUnchanged = "KIVO.DAT IS UNCHANGED. HIT [ENTER] TO END.";
// Serves kUnchanged and kLinkedUnchanged alike: both begin with the same 28 characters, so ENTER
// starts at column 29 in each.
constexpr int kUnchangedWaitCol = 29;  // over the word ENTER
constexpr const char* kLinked = "A YEAR CAN'T BE DELETED HERE: KIVO.DAT IS A SYMBOLIC LINK TO ANOTHER PLACE.";
constexpr const char* kLinkedUnchanged = "KIVO.DAT IS UNCHANGED. HIT [ENTER] TO RETURN TO THE MENU.";

std::string ask_year(Session& session) {
  term::Screen& screen = session.screen;
  for (;;) {
    screen.clear();
    screen.put(kPromptLine, 1, text::fit(kPrompt, term::kColumns));
    std::string year = "??";
    term::read_field(session.terminal, screen, Field{kPromptLine, kYearCol, &year, Attr::Emphasis});
    if (valid_year(year)) return year;
  }
}

// True for F1 alone: whatever other key ends the read counts as a no. Text typed over the word ESC
// is dropped with the local string.
bool confirm(Session& session, const std::string& year) {
  term::Screen& screen = session.screen;
  screen.put(kPromptLine, kYearCol, year);
  screen.put(kConfirmLine, 1, text::fit(kConfirm, term::kColumns));
  screen.put(kConfirmLine, kConfirmYearCol, year);
  screen.put(kConfirmLine, kF1Col, "F1", Attr::Attention);
  std::string esc = "ESC";
  return term::read_field(session.terminal, screen, Field{kConfirmLine, kEscCol, &esc, Attr::Attention}) ==
         term::kKeyF1;
}

void show_work_notice(Session& session) {
  term::Screen& screen = session.screen;
  // Wipes the words F1 (2 cells) and ESC (3 cells), since neither key is read any more once the
  // work starts.
  screen.blank(kConfirmLine, kF1Col, 2);
  screen.blank(kConfirmLine, kEscCol, 3);
  screen.put(kNoticeLine, 1, text::fit(kNotice, term::kColumns));
  screen.put(kDeletingLine, kDeletingCol, kDeleting);
  screen.set_cursor(kEndCursorLine, 1);
  // No read follows before the long copy, so the notice has to be sent to the terminal here.
  session.show();
}

void show_failure(Session& session, const char* what) {
  term::Screen& screen = session.screen;
  screen.put(kFailureLine, 1, what, Attr::Attention);
  screen.put(kUnchangedLine, 1, kUnchanged, Attr::Attention);
  std::string wait = "ENTER";
  term::read_field(session.terminal, screen,
                   Field{kUnchangedLine, kUnchangedWaitCol, &wait, Attr::Attention});
  screen.set_cursor(kUnchangedLine + 1, 1);
  session.show();
}

// Said before the year is asked for, and back to the menu: nothing is done.
Step refuse_linked(Session& session) {
  term::Screen& screen = session.screen;
  screen.clear();
  screen.put(kFailureLine, 1, kLinked, Attr::Attention);
  screen.put(kUnchangedLine, 1, kLinkedUnchanged, Attr::Attention);
  std::string wait = "ENTER";
  term::read_field(session.terminal, screen,
                   Field{kUnchangedLine, kUnchangedWaitCol, &wait, Attr::Attention});
  return recompute(session, Continuation::FrontMenu);
}

}  // namespace

Step delete_year(Session& session) {
  // Tested before a year is asked for, so a linked calendar never reaches write_year_deletion from
  // here.
  if (calendar_is_linked(session.calendar.keyed().path())) return refuse_linked(session);
  const std::string year = ask_year(session);
  if (!confirm(session, year)) return recompute(session, Continuation::FrontMenu);
  show_work_notice(session);
  const std::string dir = store::directory_of(session.calendar.keyed().path());
  const DeleteOutcome outcome = write_year_deletion(session.calendar, year, dir);
  switch (outcome.result) {
    // Back to the menu with no message; the program goes on with the calendar still in use.
    case DeleteResult::NothingOnFile: return recompute(session, Continuation::FrontMenu);
    // The program must end here: the new calendar waits for kivo-start to put it in place, and
    // days recorded meanwhile would go into the file being set aside.
    case DeleteResult::Deleted: break;
    case DeleteResult::CalendarReadFailed: show_failure(session, kCalendarReadFailed); break;
    case DeleteResult::NewFileFailed: show_failure(session, kNewFileFailed); break;
    case DeleteResult::MarkerFailed: show_failure(session, kMarkerFailed); break;
  }
  if (session.calendar.is_open()) session.calendar.close();
  // With this step run_program skips end_program, which would clear the notice or the failure
  // text.
  return Step::EndKeepScreen;
}

}  // namespace kivo::calendar
