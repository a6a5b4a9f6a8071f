// The data folder: where it is, and the name and layout of every file the
// programs keep in it.
//
// Every program works on one folder, chosen by one rule: the folder named
// by KIVO_DATA when it is set and not empty, the current folder when not.
// Every file below is in that folder, and so are the drives A and B (the
// directories "A" and "B") and the folder's lock. This room includes
// nothing of the others, so the directory, the calendar, the storage and
// the tools all take the names from here; the units that own a layout tie
// their own widths to it with static_asserts.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kivo::folder {

// The setting that names the data folder.
inline constexpr const char* kFolderVariable = "KIVO_DATA";

// The data folder by the rule above: KIVO_DATA, or "." when it is not set
// or empty. Reads the environment only.
std::string data_folder();

// `name` in `dir` ("KIVO.DAT" in "." stays "KIVO.DAT"; "data" gives
// "data/KIVO.DAT").
std::string path_in(const std::string& dir, std::string_view name);

// A keyed data file: its name and the length of its records and keys.
struct KeyedLayout {
  const char* name;
  std::size_t record_length;
  std::size_t key_length;
};

// The calendar: one record per day, a key YYMMDD and 96 lines of 40.
inline constexpr KeyedLayout kCalendarLayout{"KIVO.DAT", 6 + 96 * 40, 6};
// The telephone directory: 90 bytes keyed by their first 15.
inline constexpr KeyedLayout kDirectoryLayout{"KIVOPH.DAT", 90, 15};

inline constexpr const char* kCalendarFileName = kCalendarLayout.name;
inline constexpr const char* kDirectoryFileName = kDirectoryLayout.name;

// Beside the calendar: a year's deletion writes the new calendar and the
// marker that announces it; the next start keeps the old one as KIVO.BAK.
inline constexpr const char* kNewCalendarFileName = "KIVONEW.DAT";
inline constexpr const char* kMarkerFileName = "KIVONAME";
inline constexpr const char* kOldCalendarFileName = "KIVO.BAK";

// What a repair leaves beside a data file: the damaged file kept, the
// records set aside (a text file), the fresh file before it takes the
// file's place.
struct RepairNames {
  const char* bad;
  const char* rejects;
  const char* fresh;
};
inline constexpr RepairNames kCalendarRepairNames{"KIVO.BAD", "KIVO.REJ", "KIVO.FIX"};
inline constexpr RepairNames kDirectoryRepairNames{"KIVOPH.BAD", "KIVOPH.REJ", "KIVOPH.FIX"};

// The floppy drives, each a directory in the data folder.
inline constexpr const char* kDriveNames[] = {"A", "B"};

// What every program says when another holds the folder's lock, whichever
// program that is: the screen and the tools word it alike.
inline constexpr std::string_view kFolderInUse = "another Kivo program is using this data folder";

}  // namespace kivo::folder
