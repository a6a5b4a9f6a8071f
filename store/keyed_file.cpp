// Keyed record files kept in SQLite databases. The engine's calls are in
// keyed_file_engine.h, the layout of its files in keyed_file_format.h and
// what it keeps beside a file in side_files.h, all inside store/.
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
#include "store/keyed_file.h"

#include "store/keyed_file_format.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "store/durable_file.h"
#include "store/keyed_file_check.h"
#include "store/keyed_file_engine.h"
#include "store/recovered_copy.h"
#include "store/side_files.h"
#include "text/fixed_text.h"

namespace kivo::store {
namespace {

namespace fmt = keyed_format;
using engine::Connection;
using engine::kBusyTimeoutMs;
using engine::Statement;
using fmt::kApplicationId;
using fmt::kFormat;
using fmt::kHeaderSize;
using fmt::kMagic;
using fmt::kPageSize;
constexpr int kLeaveLogPollMs = 10;

// A file's identity (keyed_file_format.h): a random number, never 0.
std::uint32_t new_identity() {
  std::random_device random;
  return 1 + static_cast<std::uint32_t>(random() % 0xFFFF);
}

// Counts one more change of the file in its header, within the write
// transaction the caller has begun; a new identity when `fresh` (a copy
// becoming a file of its own) or when the file has none yet.
int stamp_change(Connection& db, bool fresh) {
  Statement read;
  int rc = read.prepare(db.get(), "PRAGMA user_version");
  if (rc == SQLITE_OK) rc = read.step();
  if (rc != SQLITE_ROW) return rc == SQLITE_DONE ? SQLITE_CORRUPT : rc;
  const auto version = static_cast<std::uint32_t>(read.column_int(0));
  read.finalize();
  std::uint32_t identity = fmt::identity_of(version);
  if (fresh || identity == 0) identity = new_identity();
  const std::int32_t stamped =
      static_cast<std::int32_t>(fmt::version_of(identity, fmt::change_count_of(version) + 1));
  return db.exec(("PRAGMA user_version=" + std::to_string(stamped)).c_str());
}

// A check of the whole file at every open would cost as much as reading it;
// this one costs the same at any size. The header's page count must match
// the file's length, unless a journal or log beside it says a change is
// under way (SQLite settles the file at the open). A file cut short by a
// crash or a full disk is found here; other damage shows as SQLite's errors
// during use, and the repair tools check every page.
FileStatus check_size(const std::string& path, const unsigned char* header, off_t file_size) {
  const std::uint64_t page_size = fmt::stated_page_size(header);
  if (page_size == 0) return status::kDamaged;
  // The count is valid only while its "valid for" number is the change counter.
  if (fmt::be32(header + fmt::kValidForOffset) != fmt::be32(header + fmt::kChangeCounterOffset)) {
    return status::kOk;
  }
  const SideFiles beside = side_files_of(path);
  if (beside.journal || beside.log) return status::kOk;
  return static_cast<std::uint64_t>(file_size) == page_size * fmt::be32(header + fmt::kPageCountOffset)
             ? status::kOk
             : status::kDamaged;
}

// Our files are recognised by their first bytes before SQLite sees them:
// SQLite would take an empty or foreign file for a database of its own.
FileStatus check_header(const std::string& path) {
  const fmt::FileBytes read = fmt::read_file(path, kHeaderSize);
  if (read.error != 0) return status_of_errno(read.error);
  if (!read.regular || !fmt::is_our_header(read.bytes)) return status::kWrongFile;
  return check_size(path, fmt::bytes_of(read.bytes), read.size);
}

// Whether an open database is one of ours with this layout, and its records
// can be reached.
FileStatus check_contents(Connection& db, std::size_t record_length, std::size_t key_length) {
  {
    Statement meta;
    int rc = meta.prepare(db.get(), "SELECT magic, format, record_length, key_length FROM kivo_meta");
    if (rc != SQLITE_OK) {
      return engine::status_of_prepare(rc);
    }
    rc = meta.step();
    if (rc != SQLITE_ROW) return rc == SQLITE_DONE ? status::kWrongFile : engine::status_of(rc);
    const bool ours = meta.column_bytes(0) == kMagic && meta.column_int(1) == kFormat &&
                      meta.column_int(2) == static_cast<std::int64_t>(record_length) &&
                      meta.column_int(3) == static_cast<std::int64_t>(key_length);
    if (!ours) return status::kWrongFile;
    rc = meta.step();
    if (rc != SQLITE_DONE) return rc == SQLITE_ROW ? status::kWrongFile : engine::status_of(rc);
  }
  // The first and the last record: the records' tree from its root to
  // both ends, a few pages at any size.
  for (const char* sql :
       {"SELECT k FROM records ORDER BY k LIMIT 1", "SELECT k FROM records ORDER BY k DESC LIMIT 1"}) {
    Statement end;
    int rc = end.prepare(db.get(), sql);
    if (rc != SQLITE_OK) return engine::status_of_prepare(rc);
    rc = end.step();
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return engine::status_of(rc);
  }
  return status::kOk;
}

// Opening for update must fail now rather than at the first write: a
// read-only file, or a directory where the journal cannot be made. The
// probe changes a value, since SQLite skips writing a row that stays the
// same and would never make the journal; the rollback takes it back before
// anything reaches the file.
FileStatus check_writable(Connection& db) {
  if (sqlite3_db_readonly(db.get(), "main") != 0) return status::kNoPermission;
  int rc = db.exec("BEGIN IMMEDIATE");
  if (rc != SQLITE_OK) return engine::status_of(rc);
  rc = db.exec("UPDATE kivo_meta SET format = format + 1");
  db.exec("ROLLBACK");
  return rc == SQLITE_OK ? status::kOk : engine::status_of(rc);
}

// Builds an empty file of ours at a fresh temporary name beside `target`.
FileStatus build_empty(const std::string& target, std::size_t record_length, std::size_t key_length,
                       std::string& temp_path) {
  int fd = -1;
  const int error = create_temp_beside(target, temp_path, fd);
  if (error != 0) return status_of_errno(error);
  if (::close(fd) != 0) return status::kIoError;

  Connection db;
  int rc = db.open(temp_path, SQLITE_OPEN_READWRITE);
  if (rc != SQLITE_OK) return engine::status_of(rc);
  const std::string sql = "PRAGMA page_size=" + std::to_string(kPageSize) +
                          ";"
                          "PRAGMA journal_mode=DELETE;"
                          "PRAGMA synchronous=FULL;"
                          "BEGIN;"
                          "PRAGMA application_id=" +
                          std::to_string(static_cast<std::int32_t>(kApplicationId)) +
                          ";PRAGMA user_version=" +
                          std::to_string(static_cast<std::int32_t>(fmt::version_of(new_identity(), 0))) +
                          ";"
                          "CREATE TABLE kivo_meta(magic TEXT NOT NULL, format INTEGER NOT NULL,"
                          " record_length INTEGER NOT NULL, key_length INTEGER NOT NULL);"
                          "INSERT INTO kivo_meta VALUES('" +
                          std::string(kMagic) + "', " + std::to_string(kFormat) + ", " +
                          std::to_string(record_length) + ", " + std::to_string(key_length) +
                          ");"
                          "CREATE TABLE records(k BLOB PRIMARY KEY NOT NULL, r BLOB NOT NULL);"
                          "COMMIT;";
  rc = db.exec(sql.c_str());
  if (rc != SQLITE_OK) return engine::status_of(rc);
  rc = db.close();
  if (rc != SQLITE_OK) return engine::status_of(rc);
  return status::kOk;
}

void remove_temp(const std::string& temp_path) {
  if (temp_path.empty()) return;
  ::unlink(temp_path.c_str());
  remove_side_files(temp_path);
}

// Puts a fresh empty file at `path`: in place of whatever is there when
// `replace`, else only where nothing is; `existed` then says that something
// was found there and left alone.
FileStatus place_empty(const std::string& path, std::size_t record_length, std::size_t key_length,
                       bool replace, bool& existed) {
  existed = false;
  std::string temp_path;
  FileStatus result = build_empty(path, record_length, key_length, temp_path);
  if (result.ok() && replace) {
    // What the engine keeps beside the old file would be played into the
    // new one.
    const int error = remove_side_files(path);
    if (error != 0) result = status_of_errno(error);
    if (result.ok() && ::rename(temp_path.c_str(), path.c_str()) != 0) {
      result = status_of_errno(errno);
    }
  } else if (result.ok()) {
    // link() refuses to replace anything that appeared in the meantime.
    if (::link(temp_path.c_str(), path.c_str()) != 0) {
      if (errno == EEXIST) {
        existed = true;
        result = status::kWrongFile;
      } else {
        result = status_of_errno(errno);
      }
    }
  }
  remove_temp(temp_path);
  if (result.ok() && sync_directory(directory_of(path)) != 0) result = status::kIoError;
  return result;
}

// Opens an existing file of ours, checked as a whole, without creating
// anything and without changing a byte of a file it refuses.
FileStatus open_existing(Connection& db, const std::string& path, std::size_t record_length,
                         std::size_t key_length, bool for_writing) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return status_of_errno(errno);
  if (!S_ISREG(info.st_mode) || !side_files_plain(path)) return status::kWrongFile;
  FileStatus result = check_header(path);
  if (!result.ok()) return result;
  // The engine would play a journal or log of another file into this one.
  if (side_files_owner(path) == SideFilesOwner::Stranger) return status::kDamaged;
  const int rc = db.open(path, for_writing ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY);
  if (rc != SQLITE_OK) return engine::status_of(rc);
  result = check_contents(db, record_length, key_length);
  if (result.ok() && for_writing) result = check_writable(db);
  return result;
}

// Copies the file of `from`, open at `path`, into the empty temporary at
// `temp`, then removes the records whose key `keep` refuses; counts both in
// `outcome` and sets its read status. Returns the status of the writing.
// The log is played into the file first, and a read transaction holds the
// file still while its bytes are copied.
FileStatus copy_pages(Connection& from, const std::string& path, const std::string& temp,
                      KeyedFile::CopyOutcome& outcome,
                      const std::function<bool(std::string_view key)>& keep) {
  // A reader still on an older state keeps the newer changes in the log;
  // the checkpoint then says it was busy, and the file's bytes lack them.
  int rc = SQLITE_OK;
  {
    Statement checkpoint;
    rc = checkpoint.prepare(from.get(), "PRAGMA wal_checkpoint(TRUNCATE)");
    if (rc == SQLITE_OK) rc = checkpoint.step();
    if (rc == SQLITE_ROW) rc = checkpoint.column_int(0) != 0 ? SQLITE_BUSY : SQLITE_OK;
  }
  if (rc == SQLITE_OK) rc = from.exec("BEGIN; SELECT count(*) FROM kivo_meta");
  if (rc != SQLITE_OK) {
    outcome.read = engine::status_of(rc);
    return status::kOk;
  }
  int fd = ::open(temp.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  int error = fd < 0 ? errno : copy_contents(path, fd);
  if (fd >= 0 && ::close(fd) != 0 && error == 0) error = errno;
  from.exec("COMMIT");
  if (error != 0) return status_of_errno(error);

  Connection out;
  rc = out.open(temp, SQLITE_OPEN_READWRITE);
  if (rc != SQLITE_OK) return engine::status_of(rc);
  // Nothing uses the temporary yet: its journal stays in memory, and it is
  // synced once whole.
  rc = out.exec(
      "PRAGMA secure_delete=ON; PRAGMA journal_mode=MEMORY; PRAGMA synchronous=OFF; BEGIN IMMEDIATE");
  // The copy is a file of its own: no journal or log of the original's
  // may ever be taken for its.
  if (rc == SQLITE_OK) rc = stamp_change(out, true);
  if (rc != SQLITE_OK) return engine::status_of(rc);
  std::vector<std::string> dropped;
  {
    // The keys alone come from the key index, a few pages.
    Statement keys;
    rc = keys.prepare(out.get(), "SELECT k FROM records ORDER BY k");
    while (rc == SQLITE_OK && (rc = keys.step()) == SQLITE_ROW) {
      const std::string_view key = keys.column_bytes(0);
      if (keep(key)) {
        ++outcome.copied;
      } else {
        dropped.emplace_back(key);
      }
      rc = SQLITE_OK;
    }
    if (rc != SQLITE_DONE) {
      outcome.read = engine::status_of(rc);
      return status::kOk;
    }
  }
  Statement erase;
  rc = erase.prepare(out.get(), "DELETE FROM records WHERE k = ?1");
  for (const std::string& key : dropped) {
    if (rc != SQLITE_OK) break;
    erase.bind(1, key);
    rc = erase.step();
    erase.reset();
    if (rc == SQLITE_DONE) {
      rc = SQLITE_OK;
      ++outcome.left_out;
    }
  }
  erase.finalize();
  if (rc == SQLITE_OK) rc = out.exec("COMMIT");
  if (rc != SQLITE_OK) return engine::status_of(rc);
  rc = out.close();
  return rc == SQLITE_OK ? status::kOk : engine::status_of(rc);
}

enum class Position { AtOrAfter, After, Nowhere };

}  // namespace

namespace {

// The files this process has open for update, by device and inode: a
// reader in the same process reads their log where it is (the engine's
// locks do not tell a process about its own connections).
std::mutex updating_lock;
std::multiset<std::pair<dev_t, ino_t>> updating;

std::optional<std::pair<dev_t, ino_t>> identity_of(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return std::pair<dev_t, ino_t>(info.st_dev, info.st_ino);
}

bool open_for_update_here(const std::string& path) {
  const auto id = identity_of(path);
  const std::lock_guard<std::mutex> hold(updating_lock);
  return id && updating.count(*id) > 0;
}

// Registers a file open for update for as long as it lives.
class Updating {
 public:
  Updating() = default;
  Updating(const Updating&) = delete;
  Updating& operator=(const Updating&) = delete;
  ~Updating() { forget(); }
  void note(const std::string& path) {
    forget();
    id_ = identity_of(path);
    if (!id_) return;
    const std::lock_guard<std::mutex> hold(updating_lock);
    updating.insert(*id_);
  }

 private:
  void forget() {
    if (!id_) return;
    const std::lock_guard<std::mutex> hold(updating_lock);
    const auto at = updating.find(*id_);
    if (at != updating.end()) updating.erase(at);
    id_.reset();
  }
  std::optional<std::pair<dev_t, ino_t>> id_;
};

}  // namespace

struct KeyedFile::Impl {
  // Input only: the settled copy read in the place of a file beside which
  // a crash left a change (declared first, so that it outlives `db`).
  std::unique_ptr<RecoveredCopy> copy;
  Updating updating;
  Connection db;
  OpenMode mode = OpenMode::Input;
  Statement seek_equal;
  Statement seek_at_or_after;
  Statement read_at_or_after;
  Statement read_after;
  Statement insert;
  Statement update;
  Statement erase;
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

  int prepare() {
    const struct {
      Statement& stmt;
      const char* sql;
    } all[] = {
        {seek_equal, "SELECT k, r FROM records WHERE k = ?1"},
        {seek_at_or_after, "SELECT k FROM records WHERE k >= ?1 ORDER BY k LIMIT 1"},
        {read_at_or_after, "SELECT k, r FROM records WHERE k >= ?1 ORDER BY k LIMIT 1"},
        {read_after, "SELECT k, r FROM records WHERE k > ?1 ORDER BY k LIMIT 1"},
        {insert, "INSERT INTO records(k, r) VALUES(?1, ?2)"},
        {update, "UPDATE records SET r = ?2 WHERE k = ?1"},
        {erase, "DELETE FROM records WHERE k = ?1"},
    };
    for (const auto& one : all) {
      const int rc = one.stmt.prepare(db.get(), one.sql);
      if (rc != SQLITE_OK) return rc;
    }
    return SQLITE_OK;
  }

  int shut() {
    for (Statement* stmt :
         {&seek_equal, &seek_at_or_after, &read_at_or_after, &read_after, &insert, &update, &erase}) {
      stmt->finalize();
    }
    // The log is played into the file and removed. A reader in the middle
    // of a read keeps it, and readers open the file read-only, so they could
    // never remove it: the close waits for such a read to end, as a change
    // waits for a lock. The switch takes no busy handler of its own.
    for (int waited = 0; wal && !leave_log() && waited < kBusyTimeoutMs; waited += kLeaveLogPollMs) {
      sqlite3_sleep(kLeaveLogPollMs);
    }
    return db.close();
  }

  // Whether the file is back on its rollback journal, its log gone.
  bool leave_log() {
    Statement journal;
    if (journal.prepare(db.get(), "PRAGMA journal_mode=DELETE") != SQLITE_OK || journal.step() != SQLITE_ROW)
      return false;
    return journal.column_bytes(0) == "delete";
  }

  // Takes up the log before the first change of an update. When it cannot
  // be had (another connection holds the file, no shared memory on the
  // file system, no room for the log) the rollback journal stays.
  void use_log() {
    if (wal || mode != OpenMode::Update || !autocommit()) return;
    Statement journal;
    if (journal.prepare(db.get(), "PRAGMA journal_mode=WAL") != SQLITE_OK || journal.step() != SQLITE_ROW)
      return;
    wal = journal.column_bytes(0) == "wal";
    journal.finalize();
    // A checkpoint every 64 pages, not every 1000, lets the log start over
    // soon: from then on a commit writes over blocks the log already has,
    // and its sync need not also commit the log's new length to the file
    // system's journal, which made it about twice as slow.
    if (wal) db.exec("PRAGMA synchronous=FULL; PRAGMA wal_autocheckpoint=64");
  }

  bool autocommit() const { return sqlite3_get_autocommit(db.get()) != 0; }

  // Runs a statement that changes one record, its parameters bound by the
  // caller; `changed` says whether a record changed.
  FileStatus change(Statement& stmt, bool& changed) {
    found_kept = false;
    // A change made inside the read would not be durable on return.
    if (reading) {
      stmt.reset();
      return status::kBadMode;
    }
    use_log();
    // A failure that rolled back an output file's transaction leaves no
    // file to add to: refuse rather than write outside it.
    if (mode == OpenMode::Output && (output_lost || autocommit())) {
      stmt.reset();
      output_lost = true;
      return status::kIoError;
    }
    // A single change is a transaction of its own that also counts the
    // change in the header.
    const bool single = mode == OpenMode::Update && autocommit();
    if (single) {
      int rc = db.exec("BEGIN IMMEDIATE");
      if (rc == SQLITE_OK) rc = stamp_change(db, false);
      if (rc != SQLITE_OK) {
        stmt.reset();
        if (!autocommit()) db.exec("ROLLBACK");
        return engine::status_of(rc);
      }
    }
    int rc = stmt.step();
    stmt.reset();
    changed = sqlite3_changes(db.get()) > 0;
    if (single && !autocommit()) {
      if (rc == SQLITE_DONE)
        rc = db.exec("COMMIT") == SQLITE_OK ? SQLITE_DONE : sqlite3_extended_errcode(db.get());
      if (!autocommit()) db.exec("ROLLBACK");
      if (rc != SQLITE_DONE) changed = false;
    }
    if (mode == OpenMode::Output && autocommit()) output_lost = true;
    if (rc == SQLITE_DONE) return status::kOk;
    if ((rc & 0xff) == SQLITE_CONSTRAINT) return status::kDuplicate;
    return engine::status_of(rc);
  }

  // Commits an output file's one transaction; the caller syncs the file.
  FileStatus finish_output() {
    if (output_lost || autocommit()) return status::kIoError;
    const int rc = db.exec("COMMIT");
    if (rc == SQLITE_OK) return status::kOk;
    if (!autocommit()) db.exec("ROLLBACK");
    return engine::status_of(rc);
  }
};

KeyedFile::KeyedFile(std::string path, std::size_t record_length, std::size_t key_length)
    : path_(std::move(path)), record_length_(record_length), key_length_(key_length) {}

KeyedFile::~KeyedFile() { close(); }

bool KeyedFile::is_open() const { return impl_ != nullptr; }

FileStatus KeyedFile::open(OpenMode mode) {
  if (impl_) return status::kBadMode;
  if (key_length_ == 0 || key_length_ > record_length_) return status::kBadRecord;
  if (mode == OpenMode::Output) {
    bool existed = false;
    const FileStatus made = place_empty(path_, record_length_, key_length_, true, existed);
    if (!made.ok()) return made;
  }
  auto impl = std::make_unique<Impl>();
  impl->mode = mode;
  // A reader sees the file as the next open for update will, without
  // writing beside it; side files of another file are never settled into a
  // copy of this one, so it is refused as the open for update refuses it.
  if (mode == OpenMode::Input && side_files_owner(path_) == SideFilesOwner::Stranger) return status::kDamaged;
  if (mode == OpenMode::Input) {
    impl->copy = std::make_unique<RecoveredCopy>(path_, open_for_update_here(path_));
    // Read in place, the file would have the log's index made beside it;
    // the copy's own errno would speak of the temporary folder.
    if (impl->copy->error() != 0) return status::kIoError;
  }
  const std::string& read_path = impl->copy ? impl->copy->path() : path_;
  FileStatus result =
      open_existing(impl->db, read_path, record_length_, key_length_, mode != OpenMode::Input);
  if (result.ok() && mode != OpenMode::Input) {
    // A deleted or rewritten record leaves no copy of itself in the free
    // space of its page, where a repair's search of the bytes would find it.
    const char* setup = mode == OpenMode::Update
                            ? "PRAGMA secure_delete=ON; PRAGMA journal_mode=DELETE; PRAGMA synchronous=EXTRA"
                            : "PRAGMA secure_delete=ON; PRAGMA journal_mode=MEMORY; PRAGMA synchronous=OFF;"
                              " BEGIN IMMEDIATE";
    int rc = impl->db.exec(setup);
    if (rc == SQLITE_OK && mode == OpenMode::Output) rc = stamp_change(impl->db, false);
    if (rc != SQLITE_OK) result = engine::status_of(rc);
  }
  if (result.ok()) {
    const int rc = impl->prepare();
    if (rc != SQLITE_OK) result = engine::status_of_prepare(rc);
  }
  if (!result.ok()) return result;
  if (mode != OpenMode::Input) impl->updating.note(path_);
  impl_ = std::move(impl);
  return status::kOk;
}

FileStatus KeyedFile::close() {
  if (!impl_) return status::kNotOpen;
  const bool output = impl_->mode == OpenMode::Output;
  FileStatus result = output ? impl_->finish_output() : status::kOk;
  const int rc = impl_->shut();
  impl_.reset();
  if (result.ok() && rc != SQLITE_OK) result = engine::status_of(rc);
  if (result.ok() && output && sync_file(path_) != 0) result = status::kIoError;
  return result;
}

FileStatus KeyedFile::start_equal(std::string_view key) {
  if (!impl_) return status::kNotOpen;
  if (impl_->mode == OpenMode::Output) return status::kBadMode;
  const std::string wanted = text::fit(key, key_length_);
  Statement& seek = impl_->seek_equal;
  seek.bind(1, wanted);
  const int rc = seek.step();
  impl_->found_kept = false;
  if (rc == SQLITE_ROW) {
    const std::string_view rest = seek.column_bytes(1);
    // A record of the wrong length is left for the read to report.
    if (seek.column_bytes(0) == wanted && rest.size() == record_length_ - key_length_) {
      impl_->found.assign(wanted);
      impl_->found.append(rest);
      impl_->found_kept = true;
    }
  }
  seek.reset();
  if (rc == SQLITE_ROW) {
    impl_->position = Position::AtOrAfter;
    impl_->position_key = wanted;
    return status::kOk;
  }
  // After a failed start there is nothing to read until the next start.
  impl_->position = Position::Nowhere;
  return rc == SQLITE_DONE ? status::kNotFound : engine::status_of(rc);
}

FileStatus KeyedFile::start_not_less(std::string_view key) {
  if (!impl_) return status::kNotOpen;
  if (impl_->mode == OpenMode::Output) return status::kBadMode;
  impl_->found_kept = false;
  const std::string wanted = text::fit(key, key_length_);
  Statement& seek = impl_->seek_at_or_after;
  seek.bind(1, wanted);
  const int rc = seek.step();
  if (rc == SQLITE_ROW) impl_->position_key = std::string(seek.column_bytes(0));
  seek.reset();
  if (rc == SQLITE_ROW) {
    impl_->position = Position::AtOrAfter;
    return status::kOk;
  }
  impl_->position = Position::Nowhere;
  return rc == SQLITE_DONE ? status::kNotFound : engine::status_of(rc);
}

FileStatus KeyedFile::read_next(std::string& record) {
  if (!impl_) return status::kNotOpen;
  if (impl_->mode == OpenMode::Output) return status::kBadMode;
  if (impl_->position == Position::Nowhere) return status::kAtEnd;
  if (impl_->found_kept && impl_->position == Position::AtOrAfter) {
    impl_->found_kept = false;
    record.swap(impl_->found);
    impl_->position = Position::After;
    return status::kOk;
  }
  impl_->found_kept = false;
  Statement& read = impl_->position == Position::After ? impl_->read_after : impl_->read_at_or_after;
  read.bind(1, impl_->position_key);
  const int rc = read.step();
  FileStatus result = status::kAtEnd;
  if (rc == SQLITE_ROW) {
    const std::string_view key = read.column_bytes(0);
    const std::string_view rest = read.column_bytes(1);
    if (key.size() != key_length_ || rest.size() != record_length_ - key_length_) {
      result = status::kDamaged;
    } else {
      record.assign(key);
      record.append(rest);
      result = status::kOk;
    }
  } else if (rc != SQLITE_DONE) {
    result = engine::status_of(rc);
  }
  read.reset();
  // The bound key may change only once the statement is done with it.
  if (result.ok()) {
    impl_->position = Position::After;
    impl_->position_key.assign(record, 0, key_length_);
  }
  return result;
}

FileStatus KeyedFile::scan(std::string_view key,
                           const std::function<bool(const std::string& record)>& visit) {
  if (!impl_) return status::kNotOpen;
  if (impl_->mode == OpenMode::Output) return status::kBadMode;
  impl_->found_kept = false;
  // Its own statement: the one that reads next may be in use by `visit`.
  Statement read;
  int rc = read.prepare(impl_->db.get(), "SELECT k, r FROM records WHERE k >= ?1 ORDER BY k");
  if (rc != SQLITE_OK) return engine::status_of(rc);
  const std::string from = text::fit(key, key_length_);
  read.bind(1, from);
  std::string record;
  bool any = false;
  FileStatus result = status::kAtEnd;
  while ((rc = read.step()) == SQLITE_ROW) {
    const std::string_view found_key = read.column_bytes(0);
    const std::string_view rest = read.column_bytes(1);
    if (found_key.size() != key_length_ || rest.size() != record_length_ - key_length_) {
      rc = SQLITE_CORRUPT;
      break;
    }
    record.assign(found_key);
    record.append(rest);
    any = true;
    impl_->position = Position::After;
    impl_->position_key.assign(found_key);
    if (!visit(record)) {
      result = status::kOk;
      break;
    }
  }
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) result = engine::status_of(rc);
  if (result == status::kAtEnd && !any) {
    impl_->position = Position::Nowhere;
    result = status::kNotFound;
  }
  return result;
}

FileStatus KeyedFile::write(std::string_view record) {
  if (!impl_) return status::kNotOpen;
  if (impl_->mode == OpenMode::Input) return status::kBadMode;
  if (record.size() > record_length_) return status::kBadRecord;
  const std::string full = text::fit(record, record_length_);
  const std::string_view view = full;
  impl_->insert.bind(1, view.substr(0, key_length_));
  impl_->insert.bind(2, view.substr(key_length_));
  bool changed = false;
  return impl_->change(impl_->insert, changed);
}

FileStatus KeyedFile::rewrite(std::string_view record) {
  if (!impl_) return status::kNotOpen;
  if (impl_->mode != OpenMode::Update) return status::kBadMode;
  if (record.size() > record_length_) return status::kBadRecord;
  const std::string full = text::fit(record, record_length_);
  const std::string_view view = full;
  impl_->update.bind(1, view.substr(0, key_length_));
  impl_->update.bind(2, view.substr(key_length_));
  bool changed = false;
  const FileStatus result = impl_->change(impl_->update, changed);
  return result.ok() && !changed ? status::kNotFound : result;
}

FileStatus KeyedFile::remove(std::string_view key_or_record) {
  if (!impl_) return status::kNotOpen;
  if (impl_->mode != OpenMode::Update) return status::kBadMode;
  const std::string key = text::fit(key_or_record, key_length_);
  impl_->erase.bind(1, key);
  bool changed = false;
  const FileStatus result = impl_->change(impl_->erase, changed);
  return result.ok() && !changed ? status::kNotFound : result;
}

// An output file is one transaction already: there a group is a savepoint.
FileStatus KeyedFile::begin_changes() {
  if (!impl_) return status::kNotOpen;
  if (impl_->mode == OpenMode::Input || in_changes() || impl_->reading) return status::kBadMode;
  const bool output = impl_->mode == OpenMode::Output;
  if (output && (impl_->output_lost || impl_->autocommit())) return status::kIoError;
  int rc = impl_->db.exec(output ? "SAVEPOINT kivo_changes" : "BEGIN IMMEDIATE");
  if (rc == SQLITE_OK && !output) {
    rc = stamp_change(impl_->db, false);
    if (rc != SQLITE_OK) impl_->db.exec("ROLLBACK");
  }
  if (rc == SQLITE_OK && output) impl_->grouped = true;
  return rc == SQLITE_OK ? status::kOk : engine::status_of(rc);
}

FileStatus KeyedFile::commit_changes() {
  if (!impl_) return status::kNotOpen;
  // A failed statement may already have rolled the whole group back.
  if (!in_changes()) return status::kIoError;
  if (impl_->mode == OpenMode::Output) {
    impl_->grouped = false;
    if (impl_->output_lost || impl_->autocommit()) return status::kIoError;
    const int rc = impl_->db.exec("RELEASE kivo_changes");
    return rc == SQLITE_OK ? status::kOk : engine::status_of(rc);
  }
  const int rc = impl_->db.exec("COMMIT");
  if (rc == SQLITE_OK) return status::kOk;
  if (in_changes()) impl_->db.exec("ROLLBACK");
  return engine::status_of(rc);
}

FileStatus KeyedFile::abandon_changes() {
  if (!impl_) return status::kNotOpen;
  impl_->found_kept = false;
  if (!in_changes()) return status::kOk;
  if (impl_->mode == OpenMode::Output) {
    impl_->grouped = false;
    if (impl_->output_lost || impl_->autocommit()) return status::kOk;
    const int rc = impl_->db.exec("ROLLBACK TO kivo_changes; RELEASE kivo_changes");
    return rc == SQLITE_OK ? status::kOk : engine::status_of(rc);
  }
  const int rc = impl_->db.exec("ROLLBACK");
  return rc == SQLITE_OK ? status::kOk : engine::status_of(rc);
}

FileStatus KeyedFile::check_structure() {
  if (!impl_) return status::kNotOpen;
  if (impl_->reading || in_changes()) return status::kBadMode;
  // The repair tools' own rule, so that a start never refuses a file they
  // call sound; the first finding is enough to refuse.
  std::vector<std::string> problems;
  const int rc = store::check_structure(impl_->db, 1, problems);
  if (rc != SQLITE_DONE) return engine::status_of(rc);
  return problems.empty() ? status::kOk : status::kDamaged;
}

bool KeyedFile::in_changes() const {
  if (!impl_) return false;
  return !impl_->reading && (impl_->mode == OpenMode::Output ? impl_->grouped : !impl_->autocommit());
}

// A deferred transaction takes no lock until its first read. Should it not
// begin, each look-up still reads on its own.
KeyedFile::ReadGroup::ReadGroup(KeyedFile& file) : file_(file) {
  Impl* impl = file_.impl_.get();
  if (!impl || impl->reading || impl->mode == OpenMode::Output || !impl->autocommit()) return;
  began_ = impl->db.exec("BEGIN") == SQLITE_OK;
  impl->reading = began_;
}

KeyedFile::ReadGroup::~ReadGroup() {
  Impl* impl = file_.impl_.get();
  if (!began_ || !impl || !impl->reading) return;
  impl->reading = false;
  // Nothing was changed, so the end of the read writes nothing.
  if (!impl->autocommit()) impl->db.exec("COMMIT");
  if (!impl->autocommit()) impl->db.exec("ROLLBACK");
}

// The file's bytes are copied as cp would copy them, into a temporary
// beside the target; the records left out are then removed from it in one
// transaction kept in memory, and the temporary is synced and renamed into
// place. That costs about as much as copying the file, where writing every
// record into a new file cost three times as much.
KeyedFile::CopyOutcome KeyedFile::copy_to_new(const std::string& out_path,
                                              const std::function<bool(std::string_view key)>& keep) {
  CopyOutcome outcome;
  if (!impl_) {
    outcome.read = status::kNotOpen;
    return outcome;
  }
  if (impl_->mode == OpenMode::Output || in_changes() || impl_->reading) {
    outcome.read = status::kBadMode;
    return outcome;
  }
  std::string temp;
  int fd = -1;
  const int error = create_temp_beside(out_path, temp, fd);
  if (error != 0) {
    outcome.write = status_of_errno(error);
    return outcome;
  }
  ::close(fd);
  outcome.write = copy_pages(impl_->db, path_, temp, outcome, keep);
  if (outcome.read.ok() && outcome.write.ok()) {
    if (sync_file(temp) != 0) {
      outcome.write = status::kIoError;
    } else if (const int moved = rename_into_place(temp, out_path); moved != 0) {
      outcome.write = status_of_errno(moved);
    }
  }
  if (!outcome.read.ok() || !outcome.write.ok()) remove_temp(temp);
  return outcome;
}

FileStatus KeyedFile::create_if_missing(const std::string& path, std::size_t record_length,
                                        std::size_t key_length) {
  if (key_length == 0 || key_length > record_length) return status::kBadRecord;
  struct stat info {};
  bool existed = ::lstat(path.c_str(), &info) == 0;
  if (!existed) {
    if (errno != ENOENT) return status_of_errno(errno);
    const FileStatus made = place_empty(path, record_length, key_length, false, existed);
    if (!existed) return made;
  }
  Connection db;
  return open_existing(db, path, record_length, key_length, false);
}

FileStatus KeyedFile::create_if_missing_or_empty(const std::string& path, std::size_t record_length,
                                                 std::size_t key_length, bool& replaced) {
  replaced = false;
  if (key_length == 0 || key_length > record_length) return status::kBadRecord;
  struct stat info {};
  if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size == 0) {
    bool existed = false;
    const FileStatus made = place_empty(path, record_length, key_length, true, existed);
    if (!made.ok()) return made;
    replaced = true;
  }
  return create_if_missing(path, record_length, key_length);
}

}  // namespace kivo::store
