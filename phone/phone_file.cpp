// The directory file over the keyed-file facility; see phone_file.h.
#include "phone/phone_file.h"

namespace kivo::phone {

using store::FileStatus;

PhoneFile::PhoneFile(std::string path) : file_(std::move(path), kRecordWidth, kKeyWidth) {}

FileStatus PhoneFile::open() { return file_.open(store::OpenMode::Update); }

FileStatus PhoneFile::open_for_reading() { return file_.open(store::OpenMode::Input); }

FileStatus PhoneFile::close() { return file_.close(); }

// Positions the file first, then lets read_next take the record there. That record may have a
// later key, so a caller after an exact match compares keys.
PhoneRecord PhoneFile::find_at_or_after(std::string_view key) {
  const FileStatus start = file_.start_not_less(key);
  // Set here as well as in read_next, which is not reached when the start yields nothing; an
  // earlier read's failure would otherwise still show.
  read_failed_ = start.failed();
  if (!start.ok()) return PhoneRecord{};
  PhoneRecord found = read_next();
  // A find that yields nothing leaves the current record as it was; clear_current is what blanks
  // it.
  if (found.found()) current_ = found;
  return found;
}

// Only a clean read counts: a failed read leaves nothing to show.
PhoneRecord PhoneFile::read_next() {
  const base::Result<std::string, FileStatus> read = file_.read_next();
  read_failed_ = read.cause_or(store::status::kOk).failed();
  if (!read.ok()) return PhoneRecord{};
  return PhoneRecord::from_bytes(*read);
}

FileStatus PhoneFile::write(const PhoneRecord& record) { return file_.write(record.bytes()); }

FileStatus PhoneFile::rewrite(const PhoneRecord& record) { return file_.rewrite(record.bytes()); }

FileStatus PhoneFile::remove(std::string_view key) { return file_.remove(key); }

FileStatus PhoneFile::move(std::string_view old_key, const PhoneRecord& record) {
  FileStatus status = file_.begin_changes();
  if (!status.ok()) return status;
  // Writing first lets a taken key stop the change before the old record is touched. If the key is
  // unchanged, the write meets the old record itself; rewrite is for that case.
  status = file_.write(record.bytes());
  if (status.ok()) status = file_.remove(old_key);
  if (status.ok()) return file_.commit_changes();
  // `status` still holds what stopped the write or the removal, and that is what the caller gets.
  file_.abandon_changes();
  return status;
}

FileStatus PhoneFile::create_if_missing(const std::string& path) {
  return store::KeyedFile::create_if_missing(path, kRecordWidth, kKeyWidth);
}

}  // namespace kivo::phone
