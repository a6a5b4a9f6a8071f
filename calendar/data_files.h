// The data files the programs keep in the current directory.
#pragma once

#include <string>
#include <vector>

#include "store/keyed_file.h"

namespace kivo::calendar {

inline constexpr const char* kPhoneFileName = "KIVOPH.DAT";
inline constexpr std::size_t kPhoneRecordLength = 90;
inline constexpr std::size_t kPhoneKeyLength = 15;

// Creates "KIVO.DAT" and "KIVOPH.DAT" in `dir` as empty keyed files, each
// only when it is missing or empty (zero bytes, as `touch` leaves it). Says
// in `notes` which empty files were replaced. Returns the first failure, or
// success.
store::FileStatus create_missing_data_files(const std::string& dir = ".",
                                            std::vector<std::string>* notes = nullptr);

}  // namespace kivo::calendar
