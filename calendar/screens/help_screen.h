// The help page shown from the day recorder with F10.
#pragma once

#include "term/screen.h"
#include "term/terminal.h"

namespace kivo::calendar {

void draw_help_screen(term::Screen& screen);
// Shows the page and waits for any key that ends a read.
void help_screen(term::Terminal& terminal, term::Screen& screen);

}  // namespace kivo::calendar
