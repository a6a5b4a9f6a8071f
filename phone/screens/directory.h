// What the directory holds while it runs, and the states of its flow.
//
// Every screen of the directory is a step: it draws into the screen, reads
// what it needs and names the state that comes next. The loop in phone.cpp
// runs the steps, so no screen calls another one.
#pragma once

#include <array>
#include <string>

#include "phone/phone_file.h"
#include "phone/phone_record.h"
#include "term/screen.h"
#include "term/terminal.h"

namespace kivo::phone {

enum class State {
  Menu,
  AddBegin,    // the add fields emptied, then the locater key screen
  AddLocater,  // the locater key screen, also after a refusal
  AddName,
  AddNumberComment,
  AddConfirm,
  AddWrite,
  AddMore,         // "add more" after a write that went in
  AddRefused,      // blank or existing locater-name key
  AddWriteFailed,  // the write went wrong: nothing recorded
  LetterPrompt,
  BuildPage,
  ListPage,
  RecordChanges,
  NothingFound,
  EntryUnreadable,  // an entry of the page could not be read
  Leave,
};

inline constexpr int kPageRows = 16;

// The entry fields of the add screens; they survive a refusal.
struct AddFields {
  Locater locater;
  Name name;
  Number number;
  Comment comment;
};

// One row of the list as it stands on the screen.
struct ListRow {
  Name name;
  Number number;
  Comment comment;
};

struct ReviewState {
  std::string letter = "?";
  // The records of the page shown, row by row; blank keys for empty rows.
  std::array<PhoneRecord, kPageRows> page{};
  std::array<ListRow, kPageRows> rows{};
  // Set by F5: the next page build starts at the page's last entry.
  bool next_page = false;
};

struct Directory {
  Directory(term::Terminal& terminal_in, term::Screen& screen_in, PhoneFile& file_in)
      : terminal(terminal_in), screen(screen_in), file(file_in) {}

  term::Terminal& terminal;
  term::Screen& screen;
  PhoneFile& file;
  AddFields add;
  ReviewState review;
};

}  // namespace kivo::phone
