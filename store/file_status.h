// The two-character status of an operation on a stored file, whose first
// character classifies it: '0' success, '1' no next record, '2' key
// condition (duplicate key on write, no record on start, rewrite or
// delete), '3' and above failures (missing file, not one of our files, full
// disk ...). Keyed files and line files both answer with one.
#pragma once

#include <string>

namespace kivo::store {

struct FileStatus {
  char code[2] = {'0', '0'};

  constexpr FileStatus() = default;
  constexpr FileStatus(char a, char b) : code{a, b} {}
  char cls() const { return code[0]; }
  bool ok() const { return code[0] == '0'; }
  bool at_end() const { return code[0] == '1'; }         // no next record
  bool key_condition() const { return code[0] == '2'; }  // duplicate key, or no such record
  bool failed() const { return code[0] >= '3'; }
  std::string str() const { return std::string(code, 2); }
  bool operator==(const FileStatus&) const = default;
};

namespace status {
inline constexpr FileStatus kOk{'0', '0'};
inline constexpr FileStatus kAtEnd{'1', '0'};
inline constexpr FileStatus kDuplicate{'2', '2'};
inline constexpr FileStatus kNotFound{'2', '3'};
inline constexpr FileStatus kIoError{'3', '0'};
inline constexpr FileStatus kDiskFull{'3', '4'};
inline constexpr FileStatus kNoSuchFile{'3', '5'};
inline constexpr FileStatus kNoPermission{'3', '7'};
inline constexpr FileStatus kWrongFile{'3', '9'};
inline constexpr FileStatus kNotOpen{'4', '2'};
inline constexpr FileStatus kBadMode{'4', '9'};
inline constexpr FileStatus kBadRecord{'4', '4'};
inline constexpr FileStatus kDamaged{'9', '8'};
}  // namespace status

// The status of a failed system call's errno.
FileStatus status_of_errno(int error);

}  // namespace kivo::store
