// The read path of a keyed file: starts on a key, reads in key order,
// scans, and read groups that hold one state of the file over several
// look-ups. The model of the files is in keyed_file_impl.h.
#include "store/keyed_file.h"

#include <sqlite3.h>

#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "store/keyed_file_engine.h"
#include "store/keyed_file_impl.h"
#include "text/fixed_text.h"

namespace kivo::store {

using engine::Statement;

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

base::Result<std::string, FileStatus> KeyedFile::read_next() {
  if (!impl_) return base::fail(status::kNotOpen);
  if (impl_->mode == OpenMode::Output) return base::fail(status::kBadMode);
  if (impl_->position == Position::Nowhere) return base::fail(status::kAtEnd);
  if (impl_->found_kept && impl_->position == Position::AtOrAfter) {
    impl_->found_kept = false;
    impl_->position = Position::After;
    return std::move(impl_->found);
  }
  impl_->found_kept = false;
  Statement& read = impl_->position == Position::After ? impl_->read_after : impl_->read_at_or_after;
  read.bind(1, impl_->position_key);
  const int rc = read.step();
  base::Result<std::string, FileStatus> result = base::fail(status::kAtEnd);
  if (rc == SQLITE_ROW) {
    const std::string_view key = read.column_bytes(0);
    const std::string_view rest = read.column_bytes(1);
    if (key.size() != key_length_ || rest.size() != record_length_ - key_length_) {
      result = base::fail(status::kDamaged);
    } else {
      std::string record;
      record.reserve(record_length_);
      record.assign(key);
      record.append(rest);
      result = std::move(record);
    }
  } else if (rc != SQLITE_DONE) {
    result = base::fail(engine::status_of(rc));
  }
  read.reset();
  // The bound key may change only once the statement is done with it.
  if (result.ok()) {
    impl_->position = Position::After;
    impl_->position_key.assign(*result, 0, key_length_);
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

}  // namespace kivo::store
