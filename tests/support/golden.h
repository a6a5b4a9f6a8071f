// Golden screen files: a screen's dump compared with a reviewed file in
// tests/golden. Run with GENERATE=1 to write the files anew, then review
// the diff.
#pragma once

#include <string>

#include "term/screen.h"

namespace kivo::testing {

// Compares `screen` with tests/golden/<name>.txt; writes it when GENERATE=1.
// Returns an empty string when they agree, else a readable difference.
std::string golden_difference(const term::Screen& screen, const std::string& name);
// The same for a screen's dump() made elsewhere (in a child process).
std::string golden_dump_difference(const std::string& dump, const std::string& name);

}  // namespace kivo::testing

#define EXPECT_GOLDEN(screen, name) EXPECT_EQ(::kivo::testing::golden_difference((screen), (name)), "")
