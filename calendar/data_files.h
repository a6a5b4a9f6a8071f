// Making the data files a calendar needs, in the data folder
// (folder/data_folder.h names them and lays them out).
#pragma once

#include <string>
#include <vector>

#include "folder/data_folder.h"
#include "store/keyed_file.h"

namespace kivo::calendar {

inline constexpr const char* kPhoneFileName = folder::kDirectoryFileName;
inline constexpr std::size_t kPhoneRecordLength = folder::kDirectoryLayout.record_length;
inline constexpr std::size_t kPhoneKeyLength = folder::kDirectoryLayout.key_length;

// Creates "KIVO.DAT" and "KIVOPH.DAT" in `dir` as empty keyed files, each
// only when it is missing or empty (zero bytes, as `touch` leaves it), and
// sets aside a journal or log left beside such a name first. Says in
// `notes` which empty files were replaced and what was set aside. Any other
// file standing under the name is left unopened and untouched; a folder, a
// pipe or a device there fails with kWrongFile. Returns the first failure,
// or success.
store::FileStatus create_missing_data_files(const std::string& dir = ".",
                                            std::vector<std::string>* notes = nullptr);

}  // namespace kivo::calendar
