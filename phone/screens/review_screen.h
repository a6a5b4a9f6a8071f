// Reviewing and changing the directory: the letter prompt, the list of a
// letter's entries sixteen to a page, recording the changes typed on a page,
// and the "none found" message.
#pragma once

#include "phone/screens/directory.h"

namespace kivo::phone {

// The list screen image with the given rows, lines 1 to 24.
void draw_list_image(term::Screen& screen, const std::array<ListRow, kPageRows>& rows);
// The page as the user edits it: the image, the letter and the key words.
void draw_list_page(term::Screen& screen, const ReviewState& review);

State letter_prompt(Directory& directory);
State build_page(Directory& directory);
State list_page(Directory& directory);
State record_changes(Directory& directory);
State nothing_found(Directory& directory);
State entry_unreadable(Directory& directory);

}  // namespace kivo::phone
