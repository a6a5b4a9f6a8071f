// Looking into a keyed file that may be damaged, for the repair tools.
//
// An examination reads the file without changing a byte of it: what kind of
// file it is, whether the database engine's full integrity check passes,
// and every record that can still be found. Records come through the engine
// where it can read them and, when it cannot read everything, from a search
// of every byte of the file (and of the committed pages of its log) for the
// shape of a record, so a file whose page headers, cell pointers, tree or
// first pages are broken, or that is cut short, still gives up every record
// whose own bytes are whole. The records that the file's index or tree says
// existed and that could not be found are counted as lost; when neither can
// be read whole, the count is a lower bound.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace kivo::store {

enum class KeyedFileShape {
  Missing,          // nothing at the path
  Empty,            // a regular file of zero bytes
  NotRegular,       // a directory, a pipe, a device ...
  Unreadable,       // it could not be read (permissions, I/O error)
  NotDatabase,      // the bytes are not a database we can open
  ForeignDatabase,  // a database, but not one of our keyed files
  OtherLayout,      // one of ours, with another record or key length
  Ours,             // one of ours with the expected layout
};

// Whether a key found in the bytes can be one of the file's records: the
// key shape of the file's kind (the calendar's day keys, say).
using KeyShape = bool (*)(std::string_view key);

struct SalvagedRecord {
  // Where the record was found.
  enum class Place {
    Live,         // read by the engine, or in a cell of a page whose structure holds together
    Unconfirmed,  // on a page whose structure is broken: taken as live
    Free,         // in a page's free space or on the free list: a deleted or an older copy
  };
  std::string key;   // the key as stored, whatever its length
  std::string rest;  // the rest of the record as stored
  Place place = Place::Live;
};

struct KeyedFileExamination {
  KeyedFileShape shape = KeyedFileShape::Missing;
  std::string detail;             // the system's reason, for Unreadable
  std::size_t record_length = 0;  // what an OtherLayout file says it holds
  std::size_t key_length = 0;
  // A change broken off by a crash waits to be taken back.
  bool pending_change = false;
  // ... and it is committed changes in the log, which are kept.
  bool pending_in_log = false;
  // The journal or log beside the file is not its own: it was not read.
  bool strangers_beside = false;
  // What the integrity check or the reading found wrong; empty when the
  // file is whole.
  std::vector<std::string> problems;
  // Every record found, in the order found; a key may come more than once
  // when its record was found in more than one place.
  std::vector<SalvagedRecord> records;
  // Records known to be in the file that could not be read back ...
  std::size_t lost = 0;
  // ... at least: the file no longer shows how many it held.
  bool lost_at_least = false;
  // ... and not even that: nothing left tells whether any were lost.
  bool lost_unknown = false;
  // Whether the pages themselves were searched.
  bool pages_searched = false;

  bool sound() const {
    return shape == KeyedFileShape::Ours && problems.empty() && !pending_change && !strangers_beside;
  }
};

// Examines the file at `path`, expected to hold `record_length`-byte
// records keyed by their first `key_length` bytes, and the log beside it;
// the search of its bytes takes only keys that `key_ok` accepts (any key
// when it is null).
KeyedFileExamination examine_keyed_file(const std::string& path, std::size_t record_length,
                                        std::size_t key_length, KeyShape key_ok = nullptr);

// The examination of a file as the next open for update will see it, for a
// check that must write nothing in the file's folder: when a crash left a
// change beside the file, the file and its journal and log are copied into
// a private folder, settled there and the copy examined (see
// recovered_copy.h inside store/). The side files that cannot be settled
// are left out of the copy, unless `keep_own` keeps those that are the
// file's own (a repair, which keeps them with the damaged file, reads it
// so); `copy_live_log` copies the log of a running program too, with the
// changes it has committed there. Fails when the copy cannot be made (EAGAIN:
// the file kept changing under it).
struct ExaminationAsOpened {
  KeyedFileExamination exam;
  bool copied = false;   // a change waited beside the file: a copy was examined
  bool settled = false;  // ... and it was settled in the copy
  bool live = false;     // ... the log of a running program
};
base::SysResult<ExaminationAsOpened> examine_as_next_open(const std::string& path, std::size_t record_length,
                                                          std::size_t key_length, KeyShape key_ok,
                                                          bool keep_own, bool copy_live_log);

// The records the journal and the log beside the file at `path` hold (the
// log's committed pages, the journal's kept pages) that the file itself
// does not: what would be gone with them. Keys as `key_ok` takes them.
std::vector<SalvagedRecord> records_only_beside(const std::string& path, std::size_t record_length,
                                                std::size_t key_length, KeyShape key_ok = nullptr);

}  // namespace kivo::store
