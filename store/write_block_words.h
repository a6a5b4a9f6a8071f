// A WriteBlock in words: the one table of what the disk around a data file
// refuses and what the user can do about it, worded for each place that
// says it.
//
// The start-up screens have 70 columns for the cause and the wait for
// ENTER, so they say it shortly; the tools and the start on standard error
// name the file and say the whole cause; the repair's line names its file
// already, so its words speak of "its name" and "the data folder". The
// words are a clause ("KIVO.DAT is read-only: make the file writable"), or
// the same as a sentence, with a capital and a full stop, for a message
// made of sentences.
#pragma once

#include <string>
#include <string_view>

#include "store/write_access.h"

namespace kivo::store {

enum class BlockWording {
  Screen,   // the start-up screens: short, to fit beside "Hit [ENTER]!"
  Named,    // the tools and kivo-start: the file named, the whole cause
  Unnamed,  // a line about the file already: no name in it
};

// The words of `block` for the data file `file`. None has the words of a
// DiskError: a caller with better words for a file at fault (missing,
// damaged) asks for none when write_block() says None.
std::string write_block_words(WriteBlock block, BlockWording wording, std::string_view file);
// The same as a sentence: "The disk of KIVO.DAT is full: make room on it."
std::string write_block_sentence(WriteBlock block, BlockWording wording, std::string_view file);

}  // namespace kivo::store
