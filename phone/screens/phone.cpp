// The directory's entry point and the loop that runs its screens one
// after another until the user leaves.
#include "phone/screens/phone.h"

#include "phone/screens/add_screen.h"
#include "phone/screens/directory.h"
#include "phone/screens/menu_screen.h"
#include "phone/screens/review_screen.h"

namespace kivo::phone {

namespace {

// Runs one step of the flow: the function for `state` does its work and returns the state to run
// next. There is no default case, so a new State needs its line here; without one it would drop to
// the last return and end the directory.
State run_state(Directory& d, State state) {
  switch (state) {
    case State::Menu: return menu_screen(d);
    case State::AddBegin: return add_begin(d);
    case State::AddLocater: return add_locater(d);
    case State::AddName: return add_name(d);
    case State::AddNumberComment: return add_number_comment(d);
    case State::AddConfirm: return add_confirm(d);
    case State::AddWrite: return add_write(d);
    case State::AddMore: return add_more(d);
    case State::AddRefused: return add_refused(d);
    case State::AddWriteFailed: return add_write_failed(d);
    case State::LetterPrompt: return letter_prompt(d);
    case State::BuildPage: return build_page(d);
    case State::ListPage: return list_page(d);
    case State::RecordChanges: return record_changes(d);
    case State::NothingFound: return nothing_found(d);
    case State::EntryUnreadable: return entry_unreadable(d);
    case State::Leave: break;
  }
  return State::Leave;
}

}  // namespace

int PHONE(term::Terminal& terminal, term::Screen& screen, const std::string& path) {
  PhoneFile file(path);
  store::FileStatus opened = file.open();
  // Every page, before the menu takes a key.
  if (opened.ok()) opened = file.check_structure();
  // The file is closed before the message waits for its key, and the function returns before a
  // Directory exists, so no step runs on a file that failed to open or to pass the check.
  if (!opened.ok()) {
    file.close();
    damaged_file_screen(terminal, screen, path, opened);
    return 0;
  }
  // Directory refers to the file, terminal and screen and must not outlive them; the add fields
  // and the review page are its own and carry data from step to step.
  Directory directory(terminal, screen, file);
  directory.file.clear_current();
  for (State state = State::Menu; state != State::Leave;) state = run_state(directory, state);
  file.close();
  screen.clear();
  terminal.show(screen);
  return 0;
}

}  // namespace kivo::phone
