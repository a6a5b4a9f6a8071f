// The files the database engine keeps beside a keyed file, and the one
// policy for them (private to store/; the other rooms ask
// store/pending_change.h and store/replace_file.h): the rollback journal (a change under way, or broken off
// by a crash and waiting to be taken back), the write-ahead log (changes
// committed but not yet written into the file) and the log's shared-memory
// index.
//
// The engine finds them by name alone: whatever file stands under the data
// file's name at the next open has them played into it. So a file in that
// state must not be replaced by renaming another over its name, and a file
// that is set aside takes them with it. A side file is never played into a
// damaged file: a log is written into its file only when the file read
// through it is whole; a journal holds the file's own pages from before a
// broken-off change, and taking them back is the cure of a torn write.
//
// Nor is one ever played into a file it does not belong to. The engine's
// formats do not say which file a journal or log belongs to, so each file
// of ours carries an identity and a change count in its header's user
// version, written at every write transaction: a journal keeps the page 1
// of the state it takes the file back to, a log the page 1 of each of its
// commits, and side_files_owner() compares them with the file standing
// there (keyed_file_format.h gives the rule). A file that is gone, empty,
// replaced by another, put back from an older copy or made anew gets
// stranger's side files; the keyed file refuses to open over them, the
// repair sets them aside under a name that no file takes (KIVO.BAD-1-wal
// ..., see stranger_aside_name()) and names what only they held, and the
// start sets them aside before it makes a missing or empty file.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "store/pending_change.h"

namespace kivo::store {

struct SideFiles {
  bool journal = false;  // a journal stands beside the file
  // ... and holds a change to take back: its header was written, or it
  // cannot be read to tell (a journal whose header is still zeros was
  // begun before its change was, and the engine passes it over).
  bool change_to_take_back = false;
  bool log = false;               // a write-ahead log stands beside the file
  bool committed_in_log = false;  // ... and holds committed changes
  bool shared_memory = false;     // the log's index stands beside the file

  bool any() const { return journal || log || shared_memory; }
  // What the next open of the file would play into it or take back.
  bool change_pending() const { return change_to_take_back || committed_in_log; }
};

// What stands beside the file at `path`.
SideFiles side_files_of(const std::string& path);

// Whether the journal, the log and its index that stand beside `path` are
// each a plain file. The engine opens them by name: a named pipe there
// would be waited on, a link followed out of the folder, a folder or a
// device met where it writes. A file with anything else beside it is not
// opened.
bool side_files_plain(const std::string& path);

// Whether a change that a crash left beside the file waits for the next
// open: one broken off, that it takes back, or committed ones in the log,
// that it plays into the file.
bool change_pending(const std::string& path);

// Whether what is pending beside a file belongs to it, by the identity each
// file of ours carries (keyed_file_format.h explains it).
SideFilesOwner side_files_owner(const std::string& path);
// Why the side files are strangers, in words for a report ("" when they
// are not).
std::string why_strangers(const std::string& path);

// Moves the journal, the log and its index of `from` (those that stand
// there) so that they belong to `to`, replacing any of `to`'s: a file given
// the name `from` later will not have them played into it. The caller
// syncs the folder.
base::SysResult<> move_side_files(const std::string& from, const std::string& to);

// Moves back those of the journal, the log and its index of `from` that
// `to` lacks, leaving the others where they are: what a repair broken off
// while it moved `to`'s own side files to `from` had moved. The caller
// syncs the folder.
base::SysResult<> move_missing_side_files(const std::string& from, const std::string& to);

// Where side files that are strangers to the data file are set aside, for
// a data file whose damaged copy a repair keeps as `bad` ("KIVO.BAD"): the
// first of bad-1, bad-2, ... under which neither a file nor a side file
// stands. No program makes a file of such a name, so what is set aside
// there is never paired with a file the engine would play it into, and a
// later set-aside never lands on an earlier one. `bad` itself is left to
// the damaged file, whose own side files go with it.
std::string stranger_aside_name(const std::string& bad);

// The paths of the journal, the log and its index that stand beside `path`.
std::vector<std::string> side_file_paths(const std::string& path);

// Removes the journal, the log and its index of `path`; a failure is the
// first removal that failed.
base::SysResult<> remove_side_files(const std::string& path);

}  // namespace kivo::store
