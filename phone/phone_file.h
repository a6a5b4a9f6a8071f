// The directory file "KIVOPH.DAT": the handful of keyed-file operations the
// directory's screens use, in terms of phone records.
//
// A find or read that yields nothing returns a record with a blank key, so
// callers decide what was found by comparing keys; a blank key never equals
// a real one. The last record found by a find is kept as the current record.
#pragma once

#include <string>
#include <string_view>

#include "folder/data_folder.h"
#include "phone/phone_record.h"
#include "store/keyed_file.h"

namespace kivo::phone {

inline constexpr const char* kPhoneFileName = folder::kDirectoryFileName;

class PhoneFile {
 public:
  explicit PhoneFile(std::string path = kPhoneFileName);

  // Opens the existing file for update; never creates it.
  store::FileStatus open();
  // Opens it for reading only, for the tools that copy the directory out.
  store::FileStatus open_for_reading();
  store::FileStatus close();
  bool is_open() const { return file_.is_open(); }
  // The structure of the whole open file: kDamaged when a page is hurt.
  store::FileStatus check_structure() { return file_.check_structure(); }

  // The first record whose key is not less than `key`.
  PhoneRecord find_at_or_after(std::string_view key);
  // The record after the last one found or read.
  PhoneRecord read_next();
  store::FileStatus write(const PhoneRecord& record);
  store::FileStatus rewrite(const PhoneRecord& record);
  store::FileStatus remove(std::string_view key);
  // Puts `record` in the place of the record keyed `old_key` as one change
  // of the file: after a failure or a crash the old record stands and the
  // new one is not there. A key condition when `record`'s key is taken.
  store::FileStatus move(std::string_view old_key, const PhoneRecord& record);

  // Whether the last find or read met a record that is there but could not
  // be read (the wrong length, a damaged page) rather than the end.
  bool read_failed() const { return read_failed_; }

  const PhoneRecord& current() const { return current_; }
  void clear_current() { current_ = PhoneRecord{}; }

  // Makes an empty directory file at `path` unless one is there.
  static store::FileStatus create_if_missing(const std::string& path);

 private:
  store::KeyedFile file_;
  PhoneRecord current_;
  bool read_failed_ = false;
};

}  // namespace kivo::phone
