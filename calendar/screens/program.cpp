// The main loop of the calendar, its start-up, the date recompute's
// continuations and the end of the program.
//
// Each screen returns the step that follows it, and only this loop moves
// from one to the next, so walking through thousands of weeks or days keeps
// the stack as it is.
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <string>

#include "calendar/deletion_switch.h"
#include "calendar/leftovers.h"
#include "calendar/screens/names_beside_screen.h"
#include "calendar/screens/session.h"
#include "calendar/screens/week_review.h"
#include "folder/data_folder.h"
#include "store/durable_file.h"
#include "store/write_access.h"
#include "store/write_block_words.h"
#include "term/field.h"
#include "text/cp437.h"

namespace kivo::calendar {

using term::Attr;
using term::Field;

namespace {

constexpr int kErrorLine = 6;
constexpr int kErrorCol = 11;
constexpr const char* kCalendarHurt = "Calendar file hurt. Run DAYMEND to fix. Hit [ENTER]!";
constexpr int kDaymendCol = 35;
constexpr int kErrorPromptCol = 56;

constexpr const char* kFolderInUsePrompt = ". Hit [ENTER]!";
// The lock cannot be taken: the folder cannot be opened (mode 0333).
constexpr const char* kFolderUnreadable =
    "The data folder can't be read, so it can't be locked. Hit [ENTER]!";
constexpr const char* kFolderUnlockable = "The data folder can't be locked. Hit [ENTER]!";
// A year's deletion waits for kivo-start to put the new calendar in place:
// days recorded now would go into the file the switch sets aside.
constexpr const char* kDeletionWaits = "A year's deletion waits: start with KIVO-START. Hit [ENTER]!";
constexpr const char* kDeletionWaitsTool = "KIVO-START";
constexpr int kFolderLine = 8;
constexpr std::size_t kFolderWidth = 70;

constexpr int kDayErrorLine = 20;
constexpr const char* kDayError = "DAY ERROR=";
constexpr int kDayErrorNumberCol = 11;
constexpr int kDayErrorWaitCol = 80;

// The folder as the user would find it, its end kept when it is too long.
std::string folder_name(const std::string& folder) {
  std::error_code error;
  std::filesystem::path full = std::filesystem::absolute(folder, error);
  std::string name = error ? folder : full.lexically_normal().string();
  if (name.size() > 1 && name.back() == '/') name.pop_back();
  name = text::cp437_from_utf8(name);
  if (name.size() > kFolderWidth) name = "..." + name.substr(name.size() - (kFolderWidth - 3));
  return name;
}

// Another program has the folder: nothing is opened and nothing written.
Step folder_in_use(Session& session, const std::string& folder) {
  term::Screen& screen = session.screen;
  // The words every program uses, whichever program holds the folder.
  std::string message = std::string(folder::kFolderInUse) + kFolderInUsePrompt;
  message.front() = static_cast<char>(std::toupper(static_cast<unsigned char>(message.front())));
  screen.clear();
  screen.put(kErrorLine, kErrorCol, message);
  screen.put(kFolderLine, kErrorCol, folder_name(folder), Attr::Field);
  std::string prompt = "ENTER";
  const int prompt_col = kErrorCol + static_cast<int>(message.find(prompt));
  term::read_field(session.terminal, screen, Field{kErrorLine, prompt_col, &prompt, Attr::Attention});
  return Step::End;
}

// Without the lock a second program could change the files beside us:
// nothing is opened.
Step folder_not_lockable(Session& session, const std::string& folder) {
  term::Screen& screen = session.screen;
  screen.clear();
  const std::string message = session.folder_lock.error() == EACCES ? kFolderUnreadable : kFolderUnlockable;
  screen.put(kErrorLine, kErrorCol, message);
  screen.put(kFolderLine, kErrorCol, folder_name(folder), Attr::Field);
  std::string prompt = "ENTER";
  term::read_field(
      session.terminal, screen,
      Field{kErrorLine, kErrorCol + static_cast<int>(message.find("ENTER")), &prompt, Attr::Attention});
  return Step::End;
}

// The calendar is not opened, and nothing is written or renamed: only
// kivo-start makes the switch.
Step deletion_waits_screen(Session& session) {
  term::Screen& screen = session.screen;
  const std::string message = kDeletionWaits;
  screen.clear();
  screen.put(kErrorLine, kErrorCol, message);
  screen.put(kErrorLine, kErrorCol + static_cast<int>(message.find(kDeletionWaitsTool)), kDeletionWaitsTool,
             Attr::Attention);
  std::string prompt = "ENTER";
  term::read_field(
      session.terminal, screen,
      Field{kErrorLine, kErrorCol + static_cast<int>(message.find("ENTER")), &prompt, Attr::Attention});
  return Step::End;
}

Step day_error(Session& session) {
  term::Screen& screen = session.screen;
  screen.put(kDayErrorLine, 1, kDayError);
  screen.put(kDayErrorLine, kDayErrorNumberCol, session.dates.day_of_year);
  std::string wait = " ";
  term::read_field(session.terminal, screen, Field{kDayErrorLine, kDayErrorWaitCol, &wait, Attr::Normal});
  return Step::End;
}

// What the disk around a data file refuses, for the start-up message: at
// most 70 characters with the wait for ENTER.
std::string write_block_message(store::WriteBlock block, const std::string& name) {
  return store::write_block_sentence(block, store::BlockWording::Screen, name) + " Hit [ENTER]!";
}

}  // namespace

// A missing or damaged file goes to the repair tool; a sound one that the
// disk will not let us update says what is in the way.
Step calendar_file_error(Session& session, store::FileStatus status) {
  term::Screen& screen = session.screen;
  screen.clear();
  const store::WriteBlock block = store::write_block(session.calendar.keyed().path(), status);
  int prompt_col = kErrorPromptCol;
  if (block == store::WriteBlock::None) {
    screen.put(kErrorLine, kErrorCol, kCalendarHurt);
    screen.put(kErrorLine, kDaymendCol, "DAYMEND", Attr::Attention);
  } else {
    const std::string message = write_block_message(block, kCalendarFileName);
    screen.put(kErrorLine, kErrorCol, message);
    prompt_col = kErrorCol + static_cast<int>(message.find("ENTER"));
  }
  std::string prompt = "ENTER";
  term::read_field(session.terminal, screen, Field{kErrorLine, prompt_col, &prompt, Attr::Attention});
  return Step::End;
}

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
  const std::string folder = store::directory_of(session.calendar.keyed().path());
  // kivo-start hands over the lock it held while it prepared the folder.
  const store::FolderLock::Attempt lock = session.folder_lock.take_over(folder);
  if (lock == store::FolderLock::Attempt::InUse) return folder_in_use(session, folder);
  if (lock == store::FolderLock::Attempt::Failed) return folder_not_lockable(session, folder);
  if (const auto odd = folder::odd_name_beside(folder, folder::kByCalendar))
    return name_beside_refused(session, *odd, folder_name(folder));
  if (deletion_waits(folder)) return deletion_waits_screen(session);
  remove_leftovers(folder);
  store::FileStatus opened = session.calendar.open();
  // Every page is checked before the front menu takes a key, so that
  // nothing is typed into a damaged file; the reopen after the directory
  // does not check again.
  if (opened.ok()) opened = session.calendar.keyed().check_structure();
  if (!opened.ok()) {
    session.calendar.close();
    return calendar_file_error(session, opened);
  }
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
    case Step::End:
    case Step::EndKeepScreen: break;
  }
  return step;
}

Step end_program(Session& session) {
  if (session.calendar.is_open()) session.calendar.close();
  session.screen.clear();
  session.show();
  return Step::End;
}

int run_program(Session& session) {
  Step step = start_up(session);
  while (step != Step::End && step != Step::EndKeepScreen) step = run_step(session, step);
  if (step == Step::End) {
    end_program(session);
  } else if (session.calendar.is_open()) {
    session.calendar.close();
  }
  session.keep_screen_at_end = step == Step::EndKeepScreen;
  session.folder_lock.release();
  return session.exit_status;
}

bool run_calendar(term::Terminal& terminal, const std::string& folder) {
  SystemClock clock;
  Session session(terminal, clock, folder::path_in(folder, kCalendarFileName));
  session.phone_path = folder::path_in(folder, folder::kDirectoryFileName);
  run_program(session);
  return session.keep_screen_at_end;
}

}  // namespace kivo::calendar
