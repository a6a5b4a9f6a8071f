// The inside of a keyed file, shared by its three units and private to
// store/: the open path (keyed_file_open.cpp: checking a file, opening and
// closing it, making an empty one), the change path (keyed_file_change.cpp:
// writes, groups of changes, the copy to a new file) and the read path
// (keyed_file_read.cpp: starts, reads and scans).
//
// One database per file: a small table `kivo_meta` naming the format, the
// record length and the key length, and a rowid table `records` of the key
// (a unique BLOB, so keys order as raw bytes) and the rest of the record.
// The rowid table keeps a whole calendar record on one 8 KiB page instead of
// spilling it over overflow pages, which an index-organised table would do.
//
// Each write, rewrite and delete is one autocommit transaction with a
// rollback journal and synchronous=EXTRA, so it is on disk when it returns:
// EXTRA also syncs the directory once the journal is unlinked, which is the
// moment of commit; under FULL a power cut could bring the journal back and
// undo the change.
// While a file open for update is being changed, its changes go to a
// write-ahead log beside it with synchronous=FULL instead: a commit appends
// its pages to the log and syncs the log once (twice when the log starts
// afresh), where the rollback journal takes five syncs. A power cut keeps
// every committed change; the next open plays the log into the file. The
// log is taken up at the first single change, so a file that is only read
// stays byte for byte as it was, and given back at the close, so that a
// closed file stands alone. A group of changes made before that keeps the
// rollback journal: its one commit pays the journal's syncs once.
// A file opened for output is new and nothing depends on it until it is
// closed, so all its writes are one transaction with its journal in memory
// and no sync on the way; the close commits it and syncs the file once.
// The file position is held as a key and a relation to it ("at or after",
// "after"), so changes to the file never invalidate it: a read next after
// them returns the next record in key order from where the position stood.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "base/result.h"
#include "store/file_status.h"
#include "store/keyed_file.h"
#include "store/keyed_file_engine.h"
#include "store/recovered_copy.h"

namespace kivo::store {

enum class Position { AtOrAfter, After, Nowhere };

// Counts one more change of the file in its header, within the write
// transaction the caller has begun; a new identity when `fresh` (a copy
// becoming a file of its own) or when the file has none yet.
int stamp_change(engine::Connection& db, bool fresh);

// A file's identity (keyed_file_format.h): a random number, never 0.
std::uint32_t new_identity();

// Whether a connection of this process has the file at `path` open for
// update: a reader in the same process reads its log where it is (the
// engine's locks do not tell a process about its own connections).
bool open_for_update_here(const std::string& path);

// Registers a file open for update for as long as it lives.
class Updating {
 public:
  Updating() = default;
  Updating(const Updating&) = delete;
  Updating& operator=(const Updating&) = delete;
  ~Updating() { forget(); }
  void note(const std::string& path);

 private:
  void forget();
  std::optional<std::pair<dev_t, ino_t>> id_;
};

struct KeyedFile::Impl {
  // Input only: the settled copy read in the place of a file beside which
  // a crash left a change (declared first, so that it outlives `db`).
  std::unique_ptr<RecoveredCopy> copy;
  Updating updating;
  engine::Connection db;
  OpenMode mode = OpenMode::Input;
  engine::Statement seek_equal;
  engine::Statement seek_at_or_after;
  engine::Statement read_at_or_after;
  engine::Statement read_after;
  engine::Statement insert;
  engine::Statement update;
  engine::Statement erase;
  Position position = Position::AtOrAfter;
  std::string position_key;
  // The record a start on an equal key found, handed out by the read next
  // that follows it unless this connection changed the file in between: a
  // day is found with one statement.
  std::string found;
  bool found_kept = false;
  // Output only: a group of changes is under way (a savepoint within the
  // file's one transaction); a failure took the transaction back.
  bool grouped = false;
  bool output_lost = false;
  // Update only: changes go to the write-ahead log.
  bool wal = false;
  // A ReadGroup holds a read transaction.
  bool reading = false;

  // The open path.
  int prepare();
  int shut();
  bool leave_log();

  // The change path.
  void use_log();
  // Runs a statement that changes one record, its parameters bound by the
  // caller; gives whether a record changed.
  base::Result<bool, FileStatus> change(engine::Statement& stmt);
  FileStatus finish_output();

  bool autocommit() const { return sqlite3_get_autocommit(db.get()) != 0; }
};

}  // namespace kivo::store
