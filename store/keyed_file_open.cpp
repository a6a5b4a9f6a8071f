// The open path of a keyed file: recognising a file of ours, opening it
// (through a settled private copy for a reader when a crash left a change
// beside it), closing it, and making an empty one in place of a missing or
// empty file. The model of the files is in keyed_file_impl.h.
#include "store/keyed_file.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "store/durable_file.h"
#include "store/keyed_file_check.h"
#include "store/keyed_file_engine.h"
#include "store/keyed_file_format.h"
#include "store/keyed_file_impl.h"
#include "store/recovered_copy.h"
#include "store/replace_file.h"
#include "store/side_files.h"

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

// Builds an empty file of ours in the empty file at `path`.
FileStatus build_empty(const std::string& path, std::size_t record_length, std::size_t key_length) {
  Connection db;
  int rc = db.open(path, SQLITE_OPEN_READWRITE);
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

// Puts a fresh empty file at `path`: in place of whatever is there, its
// journal and log removed with it, when `replace`; else only where nothing
// is, and kDuplicate says that something was found there and left alone.
FileStatus place_empty(const std::string& path, std::size_t record_length, std::size_t key_length,
                       bool replace) {
  FileStatus made = status::kOk;
  Replacement empty;
  empty.target = path;
  empty.only_where_nothing_is = !replace;
  empty.make_fresh = [&](const std::string& fresh) {
    made = build_empty(fresh, record_length, key_length);
    return made.ok() ? base::SysResult<>::done() : base::fail_errno(EIO);
  };
  const base::Result<Replaced, ReplaceFailure> placed = replace_file(empty);
  if (placed.ok()) return status::kOk;
  const ReplaceFailure& failure = placed.cause();
  switch (failure.step) {
    case ReplaceStep::MakeFresh: return made.ok() ? status_of_errno(failure.error.number) : made;
    case ReplaceStep::PutFreshInPlace:
      return !replace && failure.error.number == EEXIST ? status::kDuplicate
                                                        : status_of_errno(failure.error.number);
    case ReplaceStep::SyncAfterPut: return status::kIoError;
    default: return status_of_errno(failure.error.number);
  }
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

}  // namespace

namespace {

// The files this process has open for update, by device and inode.
std::mutex updating_lock;
std::multiset<std::pair<dev_t, ino_t>> updating;

std::optional<std::pair<dev_t, ino_t>> identity_of(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return std::pair<dev_t, ino_t>(info.st_dev, info.st_ino);
}

}  // namespace

bool open_for_update_here(const std::string& path) {
  const auto id = identity_of(path);
  const std::lock_guard<std::mutex> hold(updating_lock);
  return id && updating.count(*id) > 0;
}

void Updating::note(const std::string& path) {
  forget();
  id_ = identity_of(path);
  if (!id_) return;
  const std::lock_guard<std::mutex> hold(updating_lock);
  updating.insert(*id_);
}

void Updating::forget() {
  if (!id_) return;
  const std::lock_guard<std::mutex> hold(updating_lock);
  const auto at = updating.find(*id_);
  if (at != updating.end()) updating.erase(at);
  id_.reset();
}

int KeyedFile::Impl::prepare() {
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

int KeyedFile::Impl::shut() {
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
bool KeyedFile::Impl::leave_log() {
  Statement journal;
  if (journal.prepare(db.get(), "PRAGMA journal_mode=DELETE") != SQLITE_OK || journal.step() != SQLITE_ROW)
    return false;
  return journal.column_bytes(0) == "delete";
}

KeyedFile::KeyedFile(std::string path, std::size_t record_length, std::size_t key_length)
    : path_(std::move(path)), record_length_(record_length), key_length_(key_length) {}

KeyedFile::~KeyedFile() { close(); }

bool KeyedFile::is_open() const { return impl_ != nullptr; }

FileStatus KeyedFile::open(OpenMode mode) {
  if (impl_) return status::kBadMode;
  if (key_length_ == 0 || key_length_ > record_length_) return status::kBadRecord;
  if (mode == OpenMode::Output) {
    const FileStatus made = place_empty(path_, record_length_, key_length_, true);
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
    if (impl->copy->error()) return status::kIoError;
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
  if (result.ok() && output && !sync_file(path_).ok()) result = status::kIoError;
  return result;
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

namespace {

// Makes an empty file of ours at `path` unless something stands there,
// which is then checked as one of ours; gives whether it was made.
base::Result<bool, FileStatus> make_if_missing(const std::string& path, std::size_t record_length,
                                               std::size_t key_length) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    if (errno != ENOENT) return base::fail(status_of_errno(errno));
    const FileStatus made = place_empty(path, record_length, key_length, false);
    if (made.ok()) return true;
    // Something that appeared under the name meanwhile is checked as found.
    if (made != status::kDuplicate) return base::fail(made);
  }
  Connection db;
  const FileStatus ours = open_existing(db, path, record_length, key_length, false);
  if (!ours.ok()) return base::fail(ours);
  return false;
}

}  // namespace

FileStatus KeyedFile::create_if_missing(const std::string& path, std::size_t record_length,
                                        std::size_t key_length) {
  if (key_length == 0 || key_length > record_length) return status::kBadRecord;
  return make_if_missing(path, record_length, key_length).cause_or(status::kOk);
}

base::Result<KeyedFile::Creation, FileStatus> KeyedFile::create_if_missing_or_empty(const std::string& path,
                                                                                    std::size_t record_length,
                                                                                    std::size_t key_length) {
  if (key_length == 0 || key_length > record_length) return base::fail(status::kBadRecord);
  struct stat info {};
  if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size == 0) {
    const FileStatus made = place_empty(path, record_length, key_length, true);
    if (!made.ok()) return base::fail(made);
    const FileStatus ours = create_if_missing(path, record_length, key_length);
    if (!ours.ok()) return base::fail(ours);
    return Creation::EmptyReplaced;
  }
  const base::Result<bool, FileStatus> made = make_if_missing(path, record_length, key_length);
  if (!made.ok()) return base::fail(made.cause());
  return *made ? Creation::Made : Creation::Found;
}

}  // namespace kivo::store
