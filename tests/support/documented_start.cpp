// The documented start of a folder a test left; see documented_start.h.
#include "tests/support/documented_start.h"

#include <cstdio>
#include <filesystem>
#include <string>

#include "calendar/dates.h"
#include "calendar/screens/session.h"
#include "calendar/start_folder.h"
#include "folder/data_folder.h"
#include "store/folder_lock.h"
#include "term/scripted_terminal.h"
#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"
#include "text/fixed_text.h"

namespace kivo::testing {

namespace {

namespace fs = std::filesystem;

// Starts the program in-process on a private copy of a folder and sorts the screens it reaches
// into the values of DocumentedStart. The copy is prepared under its lock, then run once without
// keys to see the first screen, and a second time with the directory's keys if that was the front
// menu. Screens are told apart by fixed texts at fixed places, so these constants must match the
// program's wording exactly. StartTally adds up the results of many such starts.
constexpr const char* kDaymendLine = "Calendar file hurt. Run DAYMEND to fix. Hit [ENTER]!";
constexpr const char* kTelrepLine = "Phone File Damaged. Run TELREP to fix. Hit [ENTER]!";
constexpr const char* kPhoneHeading = "P H O N E    D I R E C T O R Y";
// The front menu's keys that open the directory.
constexpr const char* kToDirectory = "{PGDN}{PGDN}{PGDN}{ENTER}";

// Blank lines are dropped and the rest keep their screen line number, so a failure message shows
// where each text stood.
std::string text_of(const term::Screen& screen) {
  std::string out;
  for (int line = 1; line <= term::kLines; ++line) {
    // Named, because the trimmed view below points into it.
    const std::string whole = screen.line_text(line);
    const std::string_view text = text::trim_right(whole);
    if (!text.empty()) out += std::to_string(line) + ": " + std::string(text) + "\n";
  }
  return out;
}

bool says_at_error_line(const term::Screen& screen, const std::string& words) {
  return screen.text(6, 11, static_cast<int>(words.size())) == words;
}

// Runs kivo on `dir` with `keys`; the screen it waited on after them.
term::Screen run_kivo(const std::string& dir, const std::string& keys) {
  // A fixed clock keeps the screens the same whatever day the tests run.
  const calendar::FixedClock clock("930505");
  term::ScriptedTerminal terminal(keys);
  calendar::Session session(terminal, clock, folder::path_in(dir, folder::kCalendarFileName));
  session.phone_path = folder::path_in(dir, folder::kDirectoryFileName);
  // The script running out is the expected end: the exception comes when the program waits for a
  // key that is not there, and the terminal still holds the screen it was waiting on.
  try {
    calendar::run_program(session);
  } catch (const term::ScriptExhausted&) {
  }
  // The exception may leave the calendar open, and a second run opens the same file again.
  if (session.calendar.is_open()) session.calendar.close();
  return terminal.screen();
}

}  // namespace

std::string DocumentedStart::describe() const {
  std::string out;
  switch (calendar) {
    case Calendar::FrontMenu: out = "the front menu"; break;
    case Calendar::Daymend: out = "the screen naming DAYMEND"; break;
    case Calendar::Refused: out = "kivo-start refused"; break;
    case Calendar::OtherScreen: out = "another screen"; break;
  }
  // NotOpened adds nothing, so a start that stopped at DAYMEND mentions the calendar only.
  switch (directory) {
    case Directory::NotOpened: break;
    case Directory::Menu: out += ", the directory's menu"; break;
    case Directory::Telrep: out += ", the directory's screen naming TELREP"; break;
    case Directory::OtherScreen: out += ", another screen in the directory"; break;
  }
  if (!said.empty()) out += "\nkivo-start said:\n" + said;
  if (!screen.empty()) out += "\nthe screen:\n" + screen;
  return out;
}

DocumentedStart start_as_documented(const std::string& dir, bool open_directory) {
  // Begins as OtherScreen and NotOpened, so the early returns below for a failed copy or lock
  // count as not documented, with the reason in said.
  DocumentedStart start;
  TempDir copy;
  std::error_code error;
  // Links are copied as links, so a link that loops or leads nowhere reaches the start as the test
  // left it.
  fs::copy(dir, copy.path(), fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
  if (error) {
    start.said = "the folder could not be copied: " + error.message() + "\n";
    return start;
  }
  const std::string folder = copy.path().string();
  {
    // The lock lives only in this block, so it is gone before kivo opens the folder.
    store::FolderLock lock;
    if (lock.acquire(folder) != store::FolderLock::Attempt::Held) {
      start.said = "the copy's lock could not be taken\n";
      return start;
    }
    const calendar::StartFolder prepared = calendar::prepare_start_folder(folder);
    // Gathered before the refusal is looked at, so that a refused start still tells why.
    for (const std::string& line : prepared.lines) start.said += line + "\n";
    if (!prepared.start) {
      start.calendar = DocumentedStart::Calendar::Refused;
      return start;
    }
  }
  const term::Screen first = run_kivo(folder, "");
  start.screen = text_of(first);
  if (on_front_menu(first)) {
    start.calendar = DocumentedStart::Calendar::FrontMenu;
  } else if (says_at_error_line(first, kDaymendLine)) {
    start.calendar = DocumentedStart::Calendar::Daymend;
  }
  if (!open_directory || start.calendar != DocumentedStart::Calendar::FrontMenu) return start;
  // A fresh run from the start, on the same copy, so it meets whatever the first run left there.
  const term::Screen phone = run_kivo(folder, kToDirectory);
  start.screen = text_of(phone);
  // The heading is 30 characters long, spaces included.
  if (phone.text(7, 18, 30) == kPhoneHeading) {
    start.directory = DocumentedStart::Directory::Menu;
  } else if (says_at_error_line(phone, kTelrepLine)) {
    start.directory = DocumentedStart::Directory::Telrep;
  } else {
    start.directory = DocumentedStart::Directory::OtherScreen;
  }
  return start;
}

::testing::AssertionResult starts_as_documented(const std::string& dir, bool open_directory) {
  const DocumentedStart start = start_as_documented(dir, open_directory);
  // The success carries the description too, for an assertion that expected the start to fail.
  if (start.as_documented()) return ::testing::AssertionSuccess() << start.describe();
  return ::testing::AssertionFailure() << "the start reached " << start.describe();
}

void StartTally::add(const DocumentedStart& start) {
  ++states;
  switch (start.calendar) {
    case DocumentedStart::Calendar::FrontMenu: ++front_menu; break;
    case DocumentedStart::Calendar::Daymend: ++daymend; break;
    case DocumentedStart::Calendar::Refused: ++refused; break;
    case DocumentedStart::Calendar::OtherScreen: ++other; break;
  }
  // Counted on top of the front menu, not instead of it. A start that reaches the front menu and
  // then a strange directory screen adds one to front_menu and one to other, so the figures can
  // add up to more than states.
  if (start.directory == DocumentedStart::Directory::Telrep) ++telrep;
  if (start.directory == DocumentedStart::Directory::OtherScreen) ++other;
}

StartTally::~StartTally() {
  // A tally without a name, or one that counted nothing, goes silently.
  if (name != nullptr && states > 0) std::printf("%s: %s\n", name, str().c_str());
}

std::string StartTally::str() const {
  return std::to_string(states) + " states started: " + std::to_string(front_menu) + " front menu (" +
         std::to_string(telrep) + " of them with the directory naming TELREP), " + std::to_string(daymend) +
         " naming DAYMEND, " + std::to_string(refused) + " refused, " + std::to_string(other) + " other";
}

}  // namespace kivo::testing
