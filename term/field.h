// Fields and forms: the places on a screen that the user types into.
//
// A field's bytes live in the caller's string, whose length is the field's
// width. Reading a field shows it, puts the cursor on its first character and
// lets the user type over it; a form read moves between several fields. Both
// end on Esc, F1-F10, PgUp or PgDn and return the key number; a field read,
// and a form with a single field, also end on Enter. In a form of several
// fields Enter moves on to the next field (from the last back to the first),
// so Enter never throws a page of typing away.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "term/screen.h"
#include "term/terminal.h"
#include "text/fixed_text.h"

namespace kivo::term {

struct Field {
  int line = 1;
  int col = 1;
  std::string* value = nullptr;  // its size is the field's width
  Attr attr = Attr::Normal;
};

// Shows the field's current contents with its attribute.
void show_field(Screen& screen, const Field& field);

// Reads one field; returns the key number that ended the read.
int read_field(Terminal& terminal, Screen& screen, const Field& field);

// Reads a form; `first` is the field the cursor starts on. Returns the key
// number that ended the read.
int read_form(Terminal& terminal, Screen& screen, std::span<const Field> fields, std::size_t first = 0);

}  // namespace kivo::term
