// The change path of a keyed file: writes, rewrites and removes, groups of
// changes, and the copy of a file into a new one. The model of the files is
// in keyed_file_impl.h.
#include "store/keyed_file.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "store/durable_file.h"
#include "store/keyed_file_engine.h"
#include "store/keyed_file_format.h"
#include "store/keyed_file_impl.h"
#include "store/replace_file.h"
#include "text/fixed_text.h"

namespace kivo::store {

namespace fmt = keyed_format;
using engine::Connection;
using engine::Statement;

std::uint32_t new_identity() {
  std::random_device random;
  return 1 + static_cast<std::uint32_t>(random() % 0xFFFF);
}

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

// Takes up the log before the first change of an update. When it cannot
// be had (another connection holds the file, no shared memory on the
// file system, no room for the log) the rollback journal stays.
void KeyedFile::Impl::use_log() {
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

// A single change is one transaction of its own; within a group or an
// output file it joins the transaction that is open.
base::Result<bool, FileStatus> KeyedFile::Impl::change(Statement& stmt) {
  found_kept = false;
  // A change made inside the read would not be durable on return.
  if (reading) {
    stmt.reset();
    return base::fail(status::kBadMode);
  }
  use_log();
  // A failure that rolled back an output file's transaction leaves no
  // file to add to: refuse rather than write outside it.
  if (mode == OpenMode::Output && (output_lost || autocommit())) {
    stmt.reset();
    output_lost = true;
    return base::fail(status::kIoError);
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
      return base::fail(engine::status_of(rc));
    }
  }
  int rc = stmt.step();
  stmt.reset();
  bool changed = sqlite3_changes(db.get()) > 0;
  if (single && !autocommit()) {
    if (rc == SQLITE_DONE)
      rc = db.exec("COMMIT") == SQLITE_OK ? SQLITE_DONE : sqlite3_extended_errcode(db.get());
    if (!autocommit()) db.exec("ROLLBACK");
    if (rc != SQLITE_DONE) changed = false;
  }
  if (mode == OpenMode::Output && autocommit()) output_lost = true;
  if (rc == SQLITE_DONE) return changed;
  if ((rc & 0xff) == SQLITE_CONSTRAINT) return base::fail(status::kDuplicate);
  return base::fail(engine::status_of(rc));
}

// Commits an output file's one transaction; the caller syncs the file.
FileStatus KeyedFile::Impl::finish_output() {
  if (output_lost || autocommit()) return status::kIoError;
  const int rc = db.exec("COMMIT");
  if (rc == SQLITE_OK) return status::kOk;
  if (!autocommit()) db.exec("ROLLBACK");
  return engine::status_of(rc);
}

namespace {

using Copy = base::Result<KeyedFile::CopyCounts, KeyedFile::CopyFailure>;

Copy reading_failed(FileStatus status) { return base::fail(KeyedFile::CopyFailure{true, status}); }
Copy writing_failed(FileStatus status) { return base::fail(KeyedFile::CopyFailure{false, status}); }

// Copies the file of `from`, open at `path`, into the empty temporary at
// `temp`, then removes the records whose key `keep` refuses, and counts
// both. The log is played into the file first, and a read transaction holds
// the file still while its bytes are copied.
Copy copy_pages(Connection& from, const std::string& path, const std::string& temp,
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
  if (rc != SQLITE_OK) return reading_failed(engine::status_of(rc));
  const int fd = ::open(temp.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  base::SysResult<> copied = fd < 0 ? base::SysResult<>(base::fail_errno()) : copy_contents(path, fd);
  if (fd >= 0 && ::close(fd) != 0 && copied.ok()) copied = base::fail_errno();
  from.exec("COMMIT");
  if (!copied.ok()) return writing_failed(status_of_errno(copied.cause().number));

  Connection out;
  rc = out.open(temp, SQLITE_OPEN_READWRITE);
  if (rc != SQLITE_OK) return writing_failed(engine::status_of(rc));
  // Nothing uses the temporary yet: its journal stays in memory, and it is
  // synced once whole.
  rc = out.exec(
      "PRAGMA secure_delete=ON; PRAGMA journal_mode=MEMORY; PRAGMA synchronous=OFF; BEGIN IMMEDIATE");
  // The copy is a file of its own: no journal or log of the original's
  // may ever be taken for its.
  if (rc == SQLITE_OK) rc = stamp_change(out, true);
  if (rc != SQLITE_OK) return writing_failed(engine::status_of(rc));
  KeyedFile::CopyCounts counts;
  std::vector<std::string> dropped;
  {
    // The keys alone come from the key index, a few pages.
    Statement keys;
    rc = keys.prepare(out.get(), "SELECT k FROM records ORDER BY k");
    while (rc == SQLITE_OK && (rc = keys.step()) == SQLITE_ROW) {
      const std::string_view key = keys.column_bytes(0);
      if (keep(key)) {
        ++counts.copied;
      } else {
        dropped.emplace_back(key);
      }
      rc = SQLITE_OK;
    }
    if (rc != SQLITE_DONE) return reading_failed(engine::status_of(rc));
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
      ++counts.left_out;
    }
  }
  erase.finalize();
  if (rc == SQLITE_OK) rc = out.exec("COMMIT");
  if (rc != SQLITE_OK) return writing_failed(engine::status_of(rc));
  rc = out.close();
  if (rc != SQLITE_OK) return writing_failed(engine::status_of(rc));
  return counts;
}

}  // namespace

FileStatus KeyedFile::write(std::string_view record) {
  if (!impl_) return status::kNotOpen;
  if (impl_->mode == OpenMode::Input) return status::kBadMode;
  if (record.size() > record_length_) return status::kBadRecord;
  const std::string full = text::fit(record, record_length_);
  const std::string_view view = full;
  impl_->insert.bind(1, view.substr(0, key_length_));
  impl_->insert.bind(2, view.substr(key_length_));
  return impl_->change(impl_->insert).cause_or(status::kOk);
}

FileStatus KeyedFile::rewrite(std::string_view record) {
  if (!impl_) return status::kNotOpen;
  if (impl_->mode != OpenMode::Update) return status::kBadMode;
  if (record.size() > record_length_) return status::kBadRecord;
  const std::string full = text::fit(record, record_length_);
  const std::string_view view = full;
  impl_->update.bind(1, view.substr(0, key_length_));
  impl_->update.bind(2, view.substr(key_length_));
  const base::Result<bool, FileStatus> changed = impl_->change(impl_->update);
  if (!changed.ok()) return changed.cause();
  return *changed ? status::kOk : status::kNotFound;
}

FileStatus KeyedFile::remove(std::string_view key_or_record) {
  if (!impl_) return status::kNotOpen;
  if (impl_->mode != OpenMode::Update) return status::kBadMode;
  const std::string key = text::fit(key_or_record, key_length_);
  impl_->erase.bind(1, key);
  const base::Result<bool, FileStatus> changed = impl_->change(impl_->erase);
  if (!changed.ok()) return changed.cause();
  return *changed ? status::kOk : status::kNotFound;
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

bool KeyedFile::in_changes() const {
  if (!impl_) return false;
  return !impl_->reading && (impl_->mode == OpenMode::Output ? impl_->grouped : !impl_->autocommit());
}

// The file's bytes are copied as cp would copy them, into a temporary
// beside the target; the records left out are then removed from it in one
// transaction kept in memory, and the temporary is synced and renamed into
// place. That costs about as much as copying the file, where writing every
// record into a new file cost three times as much.
base::Result<KeyedFile::CopyCounts, KeyedFile::CopyFailure> KeyedFile::copy_to_new(
    const std::string& out_path, const std::function<bool(std::string_view key)>& keep) {
  if (!impl_) return reading_failed(status::kNotOpen);
  if (impl_->mode == OpenMode::Output || in_changes() || impl_->reading)
    return reading_failed(status::kBadMode);
  std::optional<Copy> made;
  Replacement copy;
  copy.target = out_path;
  copy.make_fresh = [&](const std::string& temp) {
    made = copy_pages(impl_->db, path_, temp, keep);
    if (!made->ok()) return base::SysResult<>(base::fail_errno(EIO));
    return sync_file(temp);
  };
  const base::Result<Replaced, ReplaceFailure> placed = replace_file(copy);
  if (placed.ok()) return *made;
  const ReplaceFailure& failure = placed.cause();
  if (failure.step == ReplaceStep::MakeFresh && made) {
    // The copy failed, or it could not be synced and is not to be relied on.
    return made->ok() ? writing_failed(status::kIoError) : *made;
  }
  return writing_failed(status_of_errno(failure.error.number));
}

}  // namespace kivo::store
