// The one check of a keyed data file as the program will open it, with the
// journal and log beside it: the program's start and the repair tools both
// ask it, so that they never disagree about a file.
//
// It reads and changes nothing: what stands at the path, whether the side
// files beside it are its own (pending_change.h), whether its description says
// it is ours with the expected layout, whether its length is the whole
// pages its header states (unless its own log may hold the rest), and its
// structure (below), read through the file's own log. A journal to roll back cannot be
// rolled back by a reader: the check then says that the next open for
// update recovers the file, and leaves the structure unchecked (a caller
// that must know checks a recovered private copy).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "store/keyed_file_salvage.h"
#include "store/pending_change.h"

namespace kivo::store {

struct KeyedFileCheck {
  KeyedFileShape shape = KeyedFileShape::Missing;
  std::string detail;  // the system's reason, for Unreadable
  SideFilesOwner side_files = SideFilesOwner::Nothing;
  std::string why_strangers;          // when side_files is Stranger
  bool journal_to_roll_back = false;  // the file's own; the structure was not checked
  std::size_t record_length = 0;      // what an OtherLayout file says it holds
  std::size_t key_length = 0;
  // The description that cannot be read, the integrity check's findings.
  std::vector<std::string> problems;

  // A file that opens, whose structure is whole (or is recovered by the
  // next open for update), with nothing of another file's beside it.
  bool sound() const {
    return shape == KeyedFileShape::Ours && problems.empty() && side_files != SideFilesOwner::Stranger;
  }
};

KeyedFileCheck check_keyed_file(const std::string& path, std::size_t record_length, std::size_t key_length);

namespace engine {
class Connection;
}

// The structural part of the check, on a connection already open on the
// file: the engine's full integrity check, which also finds index entries
// that no longer match their records (records whose keys are malformed are
// no fault of the structure). The program's open of a file for use asks
// this on its own connection, so that the file is read once, and by the
// same rule as the repair tools use. Adds at most `most` findings to
// `problems`; returns the engine's result of the read, SQLITE_DONE when it
// was read to its end (any other: the engine's message says why).
int check_structure(engine::Connection& db, int most, std::vector<std::string>& problems);

}  // namespace kivo::store
