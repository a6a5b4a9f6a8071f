// The F8 screens of backup and retrieval; the files are backup.cpp's.
//
// Five questions on one screen (action, drive, year, period code, number),
// a confirmation line, then the backup or the retrieval, and back to the
// front menu. A retrieval whose file is not there starts the questions
// again. Failures the user must know about (no disk, a full disk, lines
// that were skipped) are shown at the foot of the screen with a wait for a
// key before the menu returns.
#include "calendar/backup.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "calendar/screens/session.h"
#include "store/durable_file.h"
#include "term/field.h"

namespace kivo::calendar {

using term::Attr;
using term::Field;

namespace {

// One question and its answer field. Columns count from 1, as on the screen, so code that indexes
// a string with them subtracts 1.
struct Question {
  std::string_view text;
  // Two inclusive ranges, first and last column of each: {8, 8, 24, 24} marks the single letters
  // at 8 and 24, {16, 17, 24, 25} marks two pairs.
  std::array<int, 4> marks;  // two column ranges of "~" under the answer letters
  int field_col;
  // Either 1 or 2. It also decides which of the two answer buffers ask_questions hands to the
  // field.
  std::size_t width;
};

constexpr std::array<Question, 5> kQuestions = {{
    {"Answer B for backup or R for retrieve  [?]", {8, 8, 24, 24}, 41, 1},
    {"Floppy drive for information,  A or B  [?]", {32, 32, 37, 37}, 41, 1},
    {"Year of info., 90 thru 99             [??]", {16, 17, 24, 25}, 40, 2},
    {"Quarter or month code. Q or M          [?]", {24, 24, 29, 29}, 41, 1},
    {"Quarter or month number   01-12       [??]", {27, 28, 30, 31}, 40, 2},
}};

// Checks at compile time that each answer field covers the question marks printed in its text, so
// a reworded question with a stale field_col does not build. The year question, with field_col 40
// and width 2, needs a "?" at string positions 39 and 40.
constexpr bool fields_lie_over_question_marks() {
  for (const Question& q : kQuestions) {
    for (std::size_t i = 0; i < q.width; ++i) {
      if (q.text[static_cast<std::size_t>(q.field_col) - 1 + i] != '?') return false;
    }
  }
  return true;
}
static_assert(fields_lie_over_question_marks());

constexpr int kHintCol = 50;
constexpr int kHintWidth = 30;
constexpr std::string_view kHint = "hit [ENTER]...hit [ESC] to end";
// The hint is erased by width, not by text, so a longer hint would leave its tail behind on
// answered questions.
static_assert(kHint.size() == kHintWidth);
// The first question has no hint before it to erase. This line is already empty after the clear,
// so blanking it changes nothing.
constexpr int kLineBeforeFirstQuestion = 24;

constexpr int kBadActionLine = 12;
constexpr int kBadDriveLine = 13;
constexpr int kBadPeriodLine = 14;
constexpr const char* kBadAction = "Bad backup/retrieve answer.";
constexpr const char* kBadDrive = "Bad drive answer.";
constexpr const char* kBadPeriod = "Bad year or bad quarter/month answer.";

constexpr int kConfirmLine = 18;
// The columns below point into the gaps of this template. Moving a label means moving its column
// as well; the size check only catches a change in the total length.
constexpr std::string_view kConfirmTemplate =
    "ACTION=           DRIVE=    QTR/M CODE=      QTR/M CODE NUMBER=     YEAR= 19    ";
static_assert(kConfirmTemplate.size() == 80);
constexpr int kActionCol = 9;
constexpr int kDriveCol = 26;
constexpr int kCodeCol = 41;
constexpr int kNumberCol = 65;
constexpr int kYearCol = 77;
constexpr int kConfirmKeyLine = 20;
constexpr const char* kConfirmKeyText = "Hit F1 if correct, hit ESC to ignore.";
constexpr int kConfirmFieldCol = 24;

constexpr int kNotPresentLine = 18;
constexpr int kNotPresentCol = 3;
constexpr const char* kNotPresent = "BACKUP FILE DEFINED IS NOT PRESENT";
constexpr int kTryAgainLine = 19;
constexpr const char* kTryAgain = "NOW HIT [ENTER] TO TRY AGAIN";
constexpr int kTryAgainFieldCol = 2;

// Problems worth a word to the user, at the foot of the screen.
constexpr int kProblemLine = 22;
constexpr int kProblemWaitLine = 25;
constexpr const char* kProblemWait = "HIT [ENTER] TO RETURN TO THE MENU.";
// "HIT [" takes columns 1 to 5, so ENTER starts at 6.
constexpr int kProblemWaitCol = 6;  // over the word ENTER
// "BACKUP NOT MADE: DRIVE A: HAS NO DISK OR CANNOT BE WRITTEN."
constexpr const char* kBackupCannotCreate[] = {"BACKUP NOT MADE: DRIVE ",
                                               ": HAS NO DISK OR CANNOT BE WRITTEN."};
// "BACKUP NOT MADE: WRITING A:KIVO93Q.02 FAILED (DISK FULL?)."
constexpr const char* kBackupWriteFailed[] = {"BACKUP NOT MADE: WRITING ", " FAILED (DISK FULL?)."};
// "BACKUP MADE, BUT 1 DAY RECORD(S) LEFT OUT: THEIR KEY IS NO DATE:", the
// keys, and what to do about them.
constexpr const char* kLeftOut[] = {"BACKUP MADE, BUT ", " DAY RECORD(S) LEFT OUT: THEIR KEY IS NO DATE:"};
constexpr const char* kLeftOutMore[] = {" AND ", " MORE"};
constexpr const char* kLeftOutCure = "THEY STAY IN THE CALENDAR FILE: RUN DAYMEND TO SET THEM ASIDE.";
constexpr const char* kBackupCalendarFailed =
    "BACKUP NOT MADE: THE CALENDAR FILE COULD NOT BE READ. RUN DAYMEND.";
constexpr const char* kSkippedLines = " BACKUP LINE(S) SKIPPED: BAD DATE, PART NUMBER OR LENGTH.";
constexpr const char* kFailedLines = " BACKUP LINE(S) NOT RETRIEVED: THE CALENDAR COULD NOT BE WRITTEN.";
constexpr const char* kUnreadableLines =
    " BACKUP LINE(S) NOT RETRIEVED: THEIR DAY ON FILE IS UNREADABLE. RUN DAYMEND.";
// "A:KIVO93Q.02 IS NOT A FILE (A PIPE OR A FOLDER?): NOTHING RETRIEVED."
constexpr const char* kNotAFile = " IS NOT A FILE (A PIPE OR A FOLDER?): NOTHING RETRIEVED.";
constexpr const char* kReadBrokeOff = "THE BACKUP FILE COULD NOT BE READ TO ITS END.";

// Filled one question at a time by keep_answer. The code has to be in place before the number is
// checked, because the range of the number depends on it.
struct Answers {
  char action = ' ';
  char drive = ' ';
  std::string year;
  char code = ' ';
  std::string number;
};

// Builds a full-width line, so putting it on the screen also replaces whatever stood beside the
// marks.
std::string tilde_line(const Question& q) {
  std::string line(term::kColumns, ' ');
  for (std::size_t r = 0; r < 4; r += 2) {
    for (int c = q.marks[r]; c <= q.marks[r + 1]; ++c) line[static_cast<std::size_t>(c) - 1] = '~';
  }
  return line;
}

bool answer_valid(std::size_t q, const std::string& value, const Answers& so_far) {
  switch (q) {
    case 0: return valid_action(value[0]);
    case 1: return valid_drive(value[0]);
    case 2: return valid_year(value);
    case 3: return valid_period_code(value[0]);
    default: return valid_period_number(so_far.code, value);
  }
}

void keep_answer(std::size_t q, const std::string& value, Answers& answers) {
  switch (q) {
    case 0: answers.action = value[0]; break;
    case 1: answers.drive = value[0]; break;
    case 2: answers.year = value; break;
    case 3: answers.code = value[0]; break;
    default: answers.number = value; break;
  }
}

// The year, code and number questions share one message, whose text names them all.
void show_error(term::Screen& screen, std::size_t q) {
  if (q == 0) {
    screen.put(kBadActionLine, 1, kBadAction);
  } else if (q == 1) {
    screen.put(kBadDriveLine, 1, kBadDrive);
  } else {
    screen.put(kBadPeriodLine, 1, kBadPeriod);
  }
}

// The five questions; nothing when the user ends them with Esc.
std::optional<Answers> ask_questions(Session& session) {
  term::Screen& screen = session.screen;
  screen.clear();
  bool error = false;
  int previous_line = kLineBeforeFirstQuestion;
  // Each buffer serves all questions of its width and is not reset between them. A refused answer
  // is therefore still in its field for correction, and a later field opens with the last answer
  // of the same width: after the year 93, the number field starts with 93.
  std::string one = "?";
  std::string two = "??";
  Answers answers;
  std::size_t q = 0;
  while (q < kQuestions.size()) {
    const Question& question = kQuestions[q];
    const int line = 2 * static_cast<int>(q) + 1;
    // Only the current question carries the hint, so it is taken off the one answered before.
    screen.blank(previous_line, kHintCol, kHintWidth);
    screen.put(line, 1, text::fit(question.text, term::kColumns));
    screen.put(line + 1, 1, tilde_line(question));
    screen.put(line, kHintCol, kHint);
    std::string& value = question.width == 1 ? one : two;
    const int key =
        term::read_field(session.terminal, screen, Field{line, question.field_col, &value, Attr::Normal});
    // Esc is tested before the answer is checked, so the user can leave with a bad answer in the
    // field. Any other key that ends the read submits the answer.
    if (key == term::kKeyEsc) return std::nullopt;
    // The message stays up while the user retypes and goes once that read ends. The flag does not
    // say which message was shown, so all three lines are blanked.
    if (error) {
      error = false;
      for (int l : {kBadActionLine, kBadDriveLine, kBadPeriodLine}) screen.blank_line(l);
    }
    if (!answer_valid(q, value, answers)) {
      show_error(screen, q);
      error = true;
      // q and previous_line stay as they are, so the same question is asked again.
      continue;
    }
    keep_answer(q, value, answers);
    previous_line = line;
    ++q;
  }
  return answers;
}

// Overwrites the gaps of the template in place. Each replacement must be as long as what it
// replaces, 8 characters for the action and 2 for number and year, or everything to its right
// shifts; that is why BACKUP is padded to the length of RETRIEVE.
std::string confirmation_line(const Answers& a) {
  std::string line(kConfirmTemplate);
  line.replace(kActionCol - 1, 8, a.action == 'B' ? "BACKUP  " : "RETRIEVE");
  line[kDriveCol - 1] = a.drive;
  line[kCodeCol - 1] = a.code;
  line.replace(kNumberCol - 1, 2, a.number);
  line.replace(kYearCol - 1, 2, a.year);
  return line;
}

// The confirmation line; true when the user goes on with F1.
bool confirm(Session& session, const Answers& answers) {
  term::Screen& screen = session.screen;
  const std::string line = confirmation_line(answers);
  for (;;) {
    // Keys other than F1 and Esc come round to here again. Both lines are redrawn and the field
    // text is set back to ESC, since the read may have changed it.
    screen.put(kConfirmLine, 1, line);
    screen.put(kConfirmKeyLine, 1, kConfirmKeyText);
    std::string esc = "ESC";
    const int key = term::read_field(session.terminal, screen,
                                     Field{kConfirmKeyLine, kConfirmFieldCol, &esc, Attr::Normal});
    if (key == term::kKeyEsc) return false;
    if (key == term::kKeyF1) {
      screen.blank_line(kConfirmLine);
      screen.blank_line(kConfirmKeyLine);
      return true;
    }
  }
}

void show_not_present(Session& session) {
  term::Screen& screen = session.screen;
  screen.put(kNotPresentLine, kNotPresentCol, kNotPresent);
  screen.put(kTryAgainLine, kNotPresentCol, kTryAgain);
  std::string wait = " ";
  term::read_field(session.terminal, screen, Field{kTryAgainLine, kTryAgainFieldCol, &wait, Attr::Normal});
}

// Shows `lines` from the problem line on and waits for a key.
void show_problems(Session& session, const std::vector<std::string>& lines) {
  term::Screen& screen = session.screen;
  int line = kProblemLine;
  for (const std::string& text : lines) {
    screen.blank_line(line);
    screen.put(line++, 1, text, Attr::Attention);
  }
  screen.blank_line(kProblemWaitLine);
  screen.put(kProblemWaitLine, 1, kProblemWait, Attr::Attention);
  std::string wait = "ENTER";
  term::read_field(session.terminal, screen,
                   Field{kProblemWaitLine, kProblemWaitCol, &wait, Attr::Attention});
}

// As many of `keys` as fit on one line, then how many more there are.
std::string key_list(const std::vector<std::string>& keys) {
  const auto more = [&](std::size_t shown) {
    return shown == keys.size() ? std::string()
                                : kLeftOutMore[0] + std::to_string(keys.size() - shown) + kLeftOutMore[1];
  };
  std::string line;
  std::size_t shown = 0;
  for (const std::string& key : keys) {
    std::string next = line.empty() ? "" : line + ' ';
    // These keys are not dates and may hold any bytes, so whatever is not printable ASCII is shown
    // as "?".
    for (const char c : key) next += c >= ' ' && c <= '~' ? c : '?';
    if (next.size() + more(shown + 1).size() > static_cast<std::size_t>(term::kColumns)) break;
    line = std::move(next);
    ++shown;
  }
  return line + more(shown);
}

void report_backup(Session& session, const BackupPeriod& period, const BackupOutcome& outcome) {
  switch (outcome.result) {
    case BackupResult::Made:
      // A backup that left nothing out is not announced; the menu simply comes back.
      if (!outcome.left_out.empty()) {
        show_problems(session, {kLeftOut[0] + std::to_string(outcome.left_out.size()) + kLeftOut[1],
                                key_list(outcome.left_out), kLeftOutCure});
      }
      return;
    case BackupResult::CannotCreate:
      show_problems(session,
                    {kBackupCannotCreate[0] + std::string(1, period.drive()) + kBackupCannotCreate[1]});
      return;
    case BackupResult::WriteFailed:
      show_problems(session, {kBackupWriteFailed[0] + std::string(text::trim_right(period.dos_name())) +
                              kBackupWriteFailed[1]});
      return;
    case BackupResult::CalendarReadFailed: show_problems(session, {kBackupCalendarFailed}); return;
  }
}

// The conditions are independent, so one retrieval can report several of them together. With none
// of them set, no message appears and no key is awaited.
void report_retrieval(Session& session, const RetrieveOutcome& outcome) {
  std::vector<std::string> lines;
  if (outcome.skipped > 0) lines.push_back(std::to_string(outcome.skipped) + kSkippedLines);
  if (outcome.write_failures > 0) lines.push_back(std::to_string(outcome.write_failures) + kFailedLines);
  if (outcome.unreadable > 0) lines.push_back(std::to_string(outcome.unreadable) + kUnreadableLines);
  if (outcome.read_failed) lines.push_back(kReadBrokeOff);
  if (!lines.empty()) show_problems(session, lines);
}

}  // namespace

// Loops only to ask again after a missing backup file. Every other outcome, Esc included, breaks
// out to the one return at the end, so the date recompute runs before the front menu each time.
Step backup_retrieve(Session& session) {
  const std::string dir = store::directory_of(session.calendar.keyed().path());
  for (;;) {
    const std::optional<Answers> answers = ask_questions(session);
    // The test on answers comes first because confirm dereferences them.
    if (!answers || !confirm(session, *answers)) break;
    const std::optional<BackupPeriod> period =
        BackupPeriod::make(answers->drive, answers->year, answers->code, answers->number);
    if (!period) break;  // cannot happen: every answer was checked
    const std::string path = period->host_path(dir);
    if (answers->action == 'B') {
      report_backup(session, *period, make_backup(session.calendar, *period, path));
      break;
    }
    const RetrieveOutcome outcome = retrieve_backup(session.calendar, path);
    // Tested before opened, so a name that is no regular file ends with its own message instead of
    // sending the user round the questions again.
    if (outcome.not_a_file) {
      show_problems(session, {std::string(text::trim_right(period->dos_name())) + kNotAFile});
      break;
    }
    if (!outcome.opened) {
      show_not_present(session);
      // ask_questions clears the screen as it starts, which also removes the not-present message.
      continue;
    }
    report_retrieval(session, outcome);
    break;
  }
  return recompute(session, Continuation::FrontMenu);
}

}  // namespace kivo::calendar
