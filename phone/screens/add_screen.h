// Adding a person or company: the locater key screen, the name, phone
// number and comment below it, the confirmation, the "add more" question
// and the two messages that send the user back to the locater key.
#pragma once

#include "phone/screens/directory.h"

namespace kivo::phone {

// Lines 10 to 24 cleared and the locater key question drawn; lines 1 to 8
// (the menu's title) stay.
void draw_locater_screen(term::Screen& screen, const AddFields& fields);
// The labels of name, phone number and comment; the key words of line 14
// go away.
void draw_labels(term::Screen& screen);

State add_begin(Directory& directory);
State add_locater(Directory& directory);
State add_name(Directory& directory);
State add_number_comment(Directory& directory);
State add_confirm(Directory& directory);
State add_write(Directory& directory);
State add_more(Directory& directory);
State add_refused(Directory& directory);
State add_write_failed(Directory& directory);

}  // namespace kivo::phone
