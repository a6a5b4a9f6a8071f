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

// Who reads or writes a name kept beside the data files: a program, or one
// way of running it. Each runs the check of names_beside.h on its names.
enum User : unsigned {
  kByCalendar = 1U << 0,         // kivo
  kByStart = 1U << 1,            // kivo-start
  kByCalendarRepair = 1U << 2,   // daymend, its --check included
  kByDirectoryRepair = 1U << 3,  // telrep, its --check included
  kByImport = 1U << 4,           // kivo-import
  kByAgenda = 1U << 5,           // kivo-agenda
  kByCalendarExport = 1U << 6,   // kivo-export --ics
  kByDirectoryExport = 1U << 7,  // kivo-export --vcf
  kBySync = 1U << 8,             // kivo-sync, and its cycles from kivo-start
};

// A name the programs keep beside the data files. Where anything stands
// under it, it must be a plain file of the data folder: the programs open,
// append to, rename over and remove these names, and the database engine
// opens a data file's journal, log and index by name alone, so a named
// pipe there would be waited on, a symbolic link followed out of the
// folder, and a folder or a device met where a file is written. The data
// files themselves are not here (KIVO.DAT may be a symbolic link to a
// calendar on another disk), nor the drives A and B (folders, or links to
// removable disks), nor the temporaries of a write ("KIVO.DAT.x1Y2z3"),
// which are made afresh under names nothing stands under. A file that a
// later feature keeps beside the data files joins the rule by its line
// here.
struct BesideName {
  // "KIVO.REJ"; a '#' stands for a number 1, 2, ... ("KIVO.BAD-#-wal").
  std::string_view name;
  std::string_view what;
  unsigned users;  // the User values that read or write it
  // A plain folder of the data folder in place of a plain file: the
  // sync's folders, which hold files of their own.
  bool folder = false;
};

// The sync with a calendar server: vdirsyncer's configuration and status,
// the vdir it keeps in step with the server (a folder of one file per
// event), and Kivo's base (the state of every item at the last sync).
inline constexpr const char* kSyncConfigName = "KIVOSYNC.CFG";
inline constexpr const char* kSyncBaseName = "KIVOSYNC.BAS";
inline constexpr const char* kSyncCalendarName = "KIVOSYNC.CAL";
inline constexpr const char* kSyncStatusName = "KIVOSYNC.STS";
// The directory's sync with an address book: its vdir (one file per card)
// and its base; vdirsyncer's configuration and status are the calendar's.
inline constexpr const char* kSyncContactsName = "KIVOSYNC.PHN";
inline constexpr const char* kSyncDirectoryBaseName = "KIVOSYNC.PHB";

inline constexpr unsigned kCalendarReaders =
    kByCalendar | kByStart | kByCalendarRepair | kByImport | kByAgenda | kByCalendarExport;
inline constexpr unsigned kDirectoryReaders =
    kByCalendar | kByStart | kByDirectoryRepair | kByDirectoryExport;

inline constexpr BesideName kBesideNames[] = {
    {"KIVO.DAT-journal", "the calendar's journal: a change under way, or one a crash broke off",
     kCalendarReaders},
    {"KIVO.DAT-wal", "the calendar's log: changes committed, not yet written into the file",
     kCalendarReaders},
    {"KIVO.DAT-shm", "the index of the calendar's log", kCalendarReaders},
    {"KIVOPH.DAT-journal", "the directory's journal", kDirectoryReaders},
    {"KIVOPH.DAT-wal", "the directory's log", kDirectoryReaders},
    {"KIVOPH.DAT-shm", "the index of the directory's log", kDirectoryReaders},
    // kivo's deletion only renames a whole new file onto this name, which
    // follows and waits on nothing, and says so when a folder is in the way.
    {"KIVONEW.DAT", "the calendar without a deleted year, waiting for the next start", kByStart},
    {"KIVONEW.DAT-journal", "its journal, which the start reads it with", kByStart},
    {"KIVONEW.DAT-wal", "its log", kByStart},
    {"KIVONEW.DAT-shm", "the index of its log", kByStart},
    {"KIVONAME", "the marker that says a deleted year waits",
     kByCalendar | kByStart | kByCalendarRepair | kByImport},
    {"KIVO.BAK", "the calendar as it was before the last year's deletion", kByStart},
    {"KIVO.BAK.tmp", "KIVO.BAK while it is copied, where the disk has no hard links", kByStart},
    {"KIVO.BAD", "the damaged calendar a repair replaced", kByCalendarRepair},
    {"KIVO.BAD-journal", "its journal, moved with it", kByCalendarRepair},
    {"KIVO.BAD-wal", "its log, moved with it", kByCalendarRepair},
    {"KIVO.BAD-shm", "the index of its log, moved with it", kByCalendarRepair},
    {"KIVO.BAD.tmp", "KIVO.BAD while it is copied, where the disk has no hard links", kByCalendarRepair},
    {"KIVO.REJ", "the records a repair of the calendar set aside", kByCalendarRepair},
    {"KIVO.FIX", "the fresh calendar while a repair builds it", kByCalendarRepair},
    {"KIVO.FIX-journal", "its journal", kByCalendarRepair},
    {"KIVO.FIX-wal", "its log", kByCalendarRepair},
    {"KIVO.FIX-shm", "the index of its log", kByCalendarRepair},
    {"KIVO.BAD-#-journal", "a journal set aside that was not the calendar's own",
     kByCalendarRepair | kByStart},
    {"KIVO.BAD-#-wal", "a log set aside that was not the calendar's own", kByCalendarRepair | kByStart},
    {"KIVO.BAD-#-shm", "the index of a log set aside", kByCalendarRepair | kByStart},
    {"KIVOPH.BAD", "the damaged directory a repair replaced", kByDirectoryRepair},
    {"KIVOPH.BAD-journal", "its journal, moved with it", kByDirectoryRepair},
    {"KIVOPH.BAD-wal", "its log, moved with it", kByDirectoryRepair},
    {"KIVOPH.BAD-shm", "the index of its log, moved with it", kByDirectoryRepair},
    {"KIVOPH.BAD.tmp", "KIVOPH.BAD while it is copied, where the disk has no hard links", kByDirectoryRepair},
    {"KIVOPH.REJ", "the records a repair of the directory set aside", kByDirectoryRepair},
    {"KIVOPH.FIX", "the fresh directory while a repair builds it", kByDirectoryRepair},
    {"KIVOPH.FIX-journal", "its journal", kByDirectoryRepair},
    {"KIVOPH.FIX-wal", "its log", kByDirectoryRepair},
    {"KIVOPH.FIX-shm", "the index of its log", kByDirectoryRepair},
    {"KIVOPH.BAD-#-journal", "a journal set aside that was not the directory's own",
     kByDirectoryRepair | kByStart},
    {"KIVOPH.BAD-#-wal", "a log set aside that was not the directory's own", kByDirectoryRepair | kByStart},
    {"KIVOPH.BAD-#-shm", "the index of a log set aside", kByDirectoryRepair | kByStart},
    // The sync reads and writes its own names only: a cycle that kivo-start
    // runs checks them itself, and a fault there never keeps the calendar
    // from starting.
    {kSyncConfigName, "vdirsyncer's configuration for the sync", kBySync},
    {kSyncBaseName, "Kivo's base: every synced item as it was at the last sync", kBySync},
    {kSyncCalendarName, "the vdir: one file for each event of the server's calendar", kBySync, true},
    {kSyncStatusName, "vdirsyncer's status of the last sync", kBySync, true},
    {kSyncDirectoryBaseName, "Kivo's base of the directory: every synced card as it was at the last sync",
     kBySync},
    {kSyncContactsName, "the vdir of the directory: one file for each card of the server's address book",
     kBySync, true},
};

// Whether `name` is on the list, for the checks below: each file the names
// above lay out is on it.
constexpr bool is_beside_name(std::string_view name) {
  for (const BesideName& one : kBesideNames) {
    if (one.name == name) return true;
  }
  return false;
}
static_assert(is_beside_name(kNewCalendarFileName) && is_beside_name(kMarkerFileName) &&
              is_beside_name(kOldCalendarFileName));
static_assert(is_beside_name(kCalendarRepairNames.bad) && is_beside_name(kCalendarRepairNames.rejects) &&
              is_beside_name(kCalendarRepairNames.fresh));
static_assert(is_beside_name(kDirectoryRepairNames.bad) && is_beside_name(kDirectoryRepairNames.rejects) &&
              is_beside_name(kDirectoryRepairNames.fresh));
static_assert(is_beside_name(kSyncConfigName) && is_beside_name(kSyncBaseName) &&
              is_beside_name(kSyncCalendarName) && is_beside_name(kSyncStatusName));
static_assert(is_beside_name(kSyncContactsName) && is_beside_name(kSyncDirectoryBaseName));

// The floppy drives, each a directory in the data folder.
inline constexpr const char* kDriveNames[] = {"A", "B"};

// What every program says when another holds the folder's lock, whichever
// program that is: the screen and the tools word it alike.
inline constexpr std::string_view kFolderInUse = "another Kivo program is using this data folder";

}  // namespace kivo::folder
