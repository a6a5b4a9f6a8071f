// A file as the next open for update will see it, for readers that must not
// write in its folder.
//
// After a crash the engine finishes what it left beside a keyed file (it
// takes a broken-off change back, plays the committed changes of the log
// in) at the next open; a read-only connection cannot do the first, and a
// tool that only reads (the agenda, the export, a repair's --check) must
// not write in the data folder, where kivo may be running. When a change
// waits beside the file, the file and its journal and log are copied into a
// private folder of their own, again when one of them changed during the
// copy, and settled there; the reader reads the copy.
#pragma once

#include <optional>
#include <string>

#include "base/result.h"

namespace kivo::store {

class RecoveredCopy {
 public:
  // Looks beside the file at `path`; makes the copy when a change waits
  // that a read-only connection could not finish without writing: a change
  // broken off, or a log that no running program holds (`held_here`: a
  // connection of this process has the file open for update). A log that a
  // running program holds is read where it is, as it grows.
  // A change that cannot be settled is read without its side files, unless
  // `keep_own` asks to keep those that are the file's own (a repair's check
  // examines the file as the repair will, which keeps them with it).
  // `copy_live_log` copies a log that a running program holds too, with the
  // changes it has committed there, so that the reader leaves even the
  // log's index in the folder untouched.
  RecoveredCopy(const std::string& path, bool held_here, bool keep_own = false, bool copy_live_log = false);
  ~RecoveredCopy();
  RecoveredCopy(const RecoveredCopy&) = delete;
  RecoveredCopy& operator=(const RecoveredCopy&) = delete;

  // The file to read: the settled copy, or `path` itself when nothing
  // waited beside it. When the copy could not be made (error() says why)
  // `path` is not to be read in place either: a read-only connection there
  // would make the log's index beside it.
  const std::string& path() const { return read_path_; }
  // Whether a change waited beside the file, so that path() is a copy.
  bool copied() const { return !folder_.empty(); }
  // Whether the copy holds what the next start will see: the change was
  // settled in it. False when what stands beside the file is not its own
  // (the next open for update refuses to play it in) or the copy failed.
  bool settled() const { return settled_; }
  // Whether the copy is of a log that a running program holds.
  bool live() const { return live_; }
  // Why the copy failed (EAGAIN: the file kept changing under it); nothing
  // when it did not.
  std::optional<base::SystemError> error() const {
    if (error_ == 0) return std::nullopt;
    return base::SystemError{error_};
  }

 private:
  std::string read_path_;
  std::string folder_;
  bool settled_ = false;
  bool live_ = false;
  int error_ = 0;
};

}  // namespace kivo::store
