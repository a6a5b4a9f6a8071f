// What the command-line tools share: opening an input ("-" standing for
// standard input), writing whole files, and the words for a data file that
// cannot be opened.
#pragma once

#include <cstdio>
#include <string>

#include "base/result.h"
#include "calendar/calendar_file.h"

namespace kivo::exchange {

// A file opened to be read twice from its start, or why it was not.
struct InputFile {
  std::FILE* file = nullptr;  // the caller closes it
  std::string error;
};

// Opens `path` for an import: only a regular file; a directory, a device or
// a named pipe is refused at once (a pipe cannot be read twice, and a
// device may never end). "-" is standard input, whatever it is, copied to
// an unnamed temporary file; the copy stops after a line longer than
// `max_line` bytes, so an endless input ends too.
InputFile open_input(const std::string& path, std::size_t max_line);

// Writes `text` to the file `path` (standard output, "-", is the frame's:
// cli::Call::print); a regular file through a synced temporary file
// renamed into place, so that a failed write leaves no half file behind
// and a finished one is on the disk. Done, or the system's words for why
// not.
base::Result<> write_whole(const std::string& path, const std::string& text);

// Why a data file of the data folder could not be opened, and what to do,
// in words: "KIVO.DAT is damaged: run daymend to repair it".
std::string open_failure(const std::string& file, store::FileStatus status);

}  // namespace kivo::exchange
