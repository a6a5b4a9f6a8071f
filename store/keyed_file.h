// Keyed record files: fixed-length records in ascending byte order of a
// prime key at their start, no two with the same key, kept in an SQLite
// database file (the open, change and read paths are keyed_file_open.cpp,
// keyed_file_change.cpp and keyed_file_read.cpp).
//
// Every operation returns a file status (store/file_status.h), or a
// Result whose cause is one: a read gives the record, and a status that the
// callers ask the same named questions of (at_end(), key_condition(),
// failed()). No operation throws. In Update mode every write, rewrite and delete is
// durable when it returns. A file opened for output (new, or emptied) is
// written without a sync on the way and is durable when close() returns
// success; after a failed write or close it must not be relied on.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
#include "store/file_status.h"

namespace kivo::store {

enum class OpenMode { Input, Output, Update };

class KeyedFile {
 public:
  // A file of `record_length`-byte records whose first `key_length` bytes
  // are the key. Nothing is touched until open.
  KeyedFile(std::string path, std::size_t record_length, std::size_t key_length);
  ~KeyedFile();
  KeyedFile(const KeyedFile&) = delete;
  KeyedFile& operator=(const KeyedFile&) = delete;

  // Input and Update need an existing file of ours with this record length
  // and create nothing; Update also needs it writable. Output creates the
  // file, or empties it.
  FileStatus open(OpenMode mode);
  // A file opened for output is committed and synced here; a failure
  // means that it is incomplete.
  FileStatus close();
  bool is_open() const;

  // Positions at the first record whose key equals `key` (equal) or is not
  // less than it; status class '2' when there is none. A key shorter than
  // the key length is padded with spaces.
  FileStatus start_equal(std::string_view key);
  FileStatus start_not_less(std::string_view key);
  // The record at the position, and moves past it; class '1' at the end.
  base::Result<std::string, FileStatus> read_next();
  // Calls `visit` with each record from the first whose key is not less
  // than `key`, in key order, until it returns false or the file ends, all
  // in one read; `visit` must not change the file. Returns kOk when `visit`
  // stopped, class '1' at the end, class '2' when nothing is at or after
  // the key, or the failure that broke the read off. The position is then
  // after the last record visited.
  FileStatus scan(std::string_view key, const std::function<bool(const std::string& record)>& visit);
  // Records shorter than the record length are padded with spaces; longer
  // ones are refused.
  FileStatus write(std::string_view record);
  FileStatus rewrite(std::string_view record);
  // Removes the record whose key starts `key_or_record`.
  FileStatus remove(std::string_view key_or_record);

  // Groups the writes, rewrites and removes made until commit_changes() into
  // one change of the file: durable as a whole when the commit returns, and
  // none of it is there after a crash or a failed commit. abandon_changes()
  // takes them back. Only in Output and Update mode, and not nested.
  // In Output mode the whole file is durable at its close instead (see
  // close()), and a group only makes its changes all or nothing.
  FileStatus begin_changes();
  FileStatus commit_changes();
  FileStatus abandon_changes();
  bool in_changes() const;

  // Holds one read of the file over several look-ups (starts, reads,
  // scans), so that they see one state of it and take its locks and check
  // its journal once instead of at each statement. Writes, rewrites,
  // removes, groups of changes and copies are refused (kBadMode) while it
  // is held.
  // Within a group of changes, or in Output mode, the file is in one
  // transaction already and the read group does nothing.
  class ReadGroup {
   public:
    explicit ReadGroup(KeyedFile& file);
    ~ReadGroup();
    ReadGroup(const ReadGroup&) = delete;
    ReadGroup& operator=(const ReadGroup&) = delete;

   private:
    KeyedFile& file_;
    bool began_ = false;
  };

  // Makes a new file of ours at `out_path` (replacing what is there) that
  // holds the records of this one whose key `keep` accepts, durable when it
  // returns success. After a failure nothing new is left under that name
  // or beside it. Not during a group of changes.
  struct CopyCounts {
    std::size_t copied = 0;
    std::size_t left_out = 0;
  };
  struct CopyFailure {
    bool reading = false;  // reading this file failed; else making the new one
    FileStatus status;
  };
  base::Result<CopyCounts, CopyFailure> copy_to_new(const std::string& out_path,
                                                    const std::function<bool(std::string_view key)>& keep);

  // Checks the structure of the whole open file, every page, the tree and
  // the index, by the step the repair tools' check takes too
  // (keyed_file_check.h): kOk when it is sound, kDamaged when not,
  // another failure when the file could not be read. Reads every page, so
  // it is run once at a start, not at each open.
  FileStatus check_structure();

  // Makes an empty file of ours at `path` unless something is there already.
  static FileStatus create_if_missing(const std::string& path, std::size_t record_length,
                                      std::size_t key_length);
  // The same, and a regular file of zero bytes, which holds nothing to lose,
  // is replaced by an empty file of ours too; says which of them it did.
  enum class Creation { Found, Made, EmptyReplaced };
  static base::Result<Creation, FileStatus> create_if_missing_or_empty(const std::string& path,
                                                                       std::size_t record_length,
                                                                       std::size_t key_length);

  const std::string& path() const { return path_; }
  std::size_t record_length() const { return record_length_; }
  std::size_t key_length() const { return key_length_; }

 private:
  struct Impl;
  std::string path_;
  std::size_t record_length_;
  std::size_t key_length_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kivo::store
