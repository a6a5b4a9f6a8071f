// The help page shown from the day recorder with F10.
#pragma once

#include "platform/screen.h"
#include "platform/terminal.h"

namespace kivo::calendar {

void draw_help_screen(platform::Screen& screen);
// Shows the page and waits for any key that ends a read.
void help_screen(platform::Terminal& terminal, platform::Screen& screen);

}  // namespace kivo::calendar
