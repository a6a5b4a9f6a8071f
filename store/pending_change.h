// What a crash left beside a data file, as the storage answers for it.
//
// The engine keeps a journal (a change under way, or broken off by a crash
// and waiting to be taken back), a write-ahead log (changes committed but
// not yet written into the file) and the log's index beside a keyed file,
// and the next open for update plays them in. Whether those files belong to
// the file standing there, what they hold and where they go when they do
// not belong to it is the storage's one policy (private to store/); the
// other rooms ask it these questions and never name the files themselves.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"

namespace kivo::store {

// Whether what is pending beside a file belongs to it, by the identity each
// file of ours carries in its header.
enum class SideFilesOwner {
  Nothing,   // nothing is pending beside the file
  TheFile,   // the journal and the log are the file's own
  Stranger,  // one of them belongs to another file, or to an older or a newer
             // state of this one, or the file is gone: it must never be
             // played into the file standing there
  Unknown,   // nothing tells (a file made before files had an identity, a
             // data file whose header cannot be read)
};

struct PendingChange {
  // A change waits for the next open: one broken off, which it takes back,
  // or committed ones in the log, which it plays into the file.
  bool waiting = false;
  bool in_log = false;  // ... and they are committed changes in the log
  SideFilesOwner owner = SideFilesOwner::Nothing;
  std::string why_strangers;  // in words for a report, when owner is Stranger
};

PendingChange pending_change(const std::string& path);

// Takes back a change that a crash broke off, and writes the committed
// changes of the log into the file and removes the log, as the next open
// for update and its close would; a log is left where it is when the file
// read through it is not whole, and nothing is touched when the side files
// are strangers. Returns whether nothing is pending any more.
bool settle_pending_change(const std::string& path);

// Side files that cannot belong to the file standing beside them (or that
// a file about to be made must not be paired with) are set aside under a
// name that no file takes: for a data file whose damaged copy a repair
// keeps as `bad` ("KIVO.BAD"), the first of bad-1, bad-2, ... under which
// nothing stands ("KIVO.BAD-1-wal"). So what is set aside is never played
// into a file, and a later set-aside never lands on an earlier one.
struct SideFilesAside {
  std::vector<std::string> names;     // as they stand: "KIVO.DAT-wal", "KIVO.DAT-shm"
  std::vector<std::string> aside_as;  // the name each takes: "KIVO.BAD-1-wal", ...
  std::string aside_path;             // the path they are set aside under, "DIR/KIVO.BAD-1"
  bool empty() const { return names.empty(); }
};

// Where the side files beside `path` would go; nothing is moved.
SideFilesAside plan_side_files_aside(const std::string& path, const std::string& bad);
// Moves them as `plan` says and syncs the folder.
base::SysResult<> set_side_files_aside(const std::string& path, const SideFilesAside& plan);

}  // namespace kivo::store
