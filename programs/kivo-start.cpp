// kivo-start: the procedure that starts the calendar.
//
// It first finishes the deletion of a year when the calendar has left one
// pending (the new calendar file takes the place of the old, which is kept
// as KIVO.BAK), makes the data files the calendar needs in the data folder
// when they are missing or empty (saying so for an empty one), then
// replaces itself with the kivo program that stands beside it. When the
// switch fails, or a data file cannot be made, it says why on standard
// error and ends with status 1 without starting the calendar. The calendar
// itself never creates a data file and never renames one.
//
// All of this is done holding the data folder's lock, which is handed over
// to kivo across the exec: no other program can take the folder in
// between. While another program has the folder nothing is switched or
// made, and kivo says the folder is in use. A folder that cannot be locked
// is refused.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "calendar/calendar_file.h"
#include "calendar/data_files.h"
#include "calendar/deletion_switch.h"
#include "cli/tool.h"
#include "folder/data_folder.h"
#include "folder/names_beside.h"
#include "store/folder_lock.h"
#include "store/write_access.h"

namespace {

std::string program_beside_me(const char* argv0) {
  std::error_code error;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) self = std::filesystem::absolute(argv0, error);
  return (self.parent_path() / "kivo").string();
}

// Why a data file could not be made, in words.
std::string cause_of(kivo::store::WriteBlock block, const std::string& name) {
  using kivo::store::WriteBlock;
  switch (block) {
    case WriteBlock::Folder: return name + " is a folder, not a file: move it away.";
    case WriteBlock::NotAFile: return name + " is a pipe or a device, not a file: move it away.";
    case WriteBlock::FileUnreadable: return name + " cannot be read: make the file readable.";
    case WriteBlock::FileReadOnly: return name + " is read-only: make the file writable.";
    case WriteBlock::FolderReadOnly: return "The folder of " + name + " is read-only: make it writable.";
    case WriteBlock::FileSystemReadOnly: return "The disk of " + name + " is mounted read-only.";
    case WriteBlock::DiskFull: return "The disk of " + name + " is full: make room on it.";
    case WriteBlock::None:
    case WriteBlock::DiskError: break;
  }
  return name + " cannot be written: the disk fails.";
}

// The data folder as the user would find it.
std::string folder_name(const std::string& folder) {
  std::error_code error;
  const std::filesystem::path full = std::filesystem::absolute(folder, error);
  std::string name = error ? folder : full.lexically_normal().string();
  if (name.size() > 1 && name.back() == '/') name.pop_back();
  return name;
}

// Finishes a pending deletion and makes missing files; false when the
// calendar must not start.
bool prepare_folder(const std::string& folder) {
  // Before the missing files are made: a new calendar waiting for the place
  // of a missing KIVO.DAT must take it, not an empty one.
  const kivo::calendar::SwitchReport pending = kivo::calendar::finish_deletion(folder);
  if (pending.result == kivo::calendar::SwitchResult::Failed) {
    // Days recorded now would go into a file that the switch, once it
    // succeeds, sets aside as KIVO.BAK: the calendar does not start.
    std::fprintf(stderr,
                 "kivo-start: switching to the calendar without the deleted year failed while %s;"
                 " the calendar is not started, and the switch is tried again at the next start\n",
                 pending.detail.c_str());
    return false;
  }
  if (pending.result == kivo::calendar::SwitchResult::NewFileInvalid) {
    std::fprintf(stderr, "kivo-start: %s\n", pending.detail.c_str());
  }
  std::vector<std::string> notes;
  const kivo::store::FileStatus made = kivo::calendar::create_missing_data_files(folder, &notes);
  for (const std::string& note : notes) std::fprintf(stderr, "kivo-start: %s\n", note.c_str());
  if (made.ok()) return true;
  // The file that is not there as a file is the one that failed.
  for (const char* name : {kivo::calendar::kCalendarFileName, kivo::calendar::kPhoneFileName}) {
    const std::string path = kivo::folder::path_in(folder, name);
    struct stat info {};
    const bool there = ::stat(path.c_str(), &info) == 0;
    if (there && S_ISREG(info.st_mode)) continue;
    kivo::store::WriteBlock block = kivo::store::write_block(path, made);
    if (block == kivo::store::WriteBlock::None) block = kivo::store::WriteBlock::DiskError;
    const std::string cause = cause_of(block, name);
    if (there) {
      std::fprintf(stderr, "kivo-start: %s: %s The calendar is not started.\n", folder_name(folder).c_str(),
                   cause.c_str());
    } else {
      std::fprintf(stderr, "kivo-start: %s cannot be made in %s. %s The calendar is not started.\n", name,
                   folder_name(folder).c_str(), cause.c_str());
    }
    return false;
  }
  std::fprintf(stderr,
               "kivo-start: the data files cannot be made in %s: the disk fails. The calendar is not"
               " started.\n",
               folder_name(folder).c_str());
  return false;
}

int start(kivo::cli::Call& call, const char* argv0) {
  kivo::store::FolderLock lock;
  switch (lock.acquire(call.folder())) {
    case kivo::store::FolderLock::Result::InUse: break;  // kivo says so on its screen
    case kivo::store::FolderLock::Result::Failed:
      std::fprintf(stderr, "kivo-start: %s: %s. The calendar is not started.\n",
                   folder_name(call.folder()).c_str(),
                   kivo::store::FolderLock::failure_words(lock.error()).c_str());
      return kivo::cli::kFailed;
    case kivo::store::FolderLock::Result::Held:
      if (const auto odd = kivo::folder::odd_name_beside(call.folder(), kivo::folder::kByStart)) {
        std::fprintf(stderr, "kivo-start: %s: %s. The calendar is not started.\n",
                     folder_name(call.folder()).c_str(), kivo::folder::odd_name_words(*odd).c_str());
        return kivo::cli::kFailed;
      }
      if (!prepare_folder(call.folder())) return kivo::cli::kFailed;
      if (!lock.hand_over()) {
        std::fprintf(stderr, "kivo-start: cannot hand the folder's lock to kivo: %s\n", std::strerror(errno));
        return kivo::cli::kFailed;
      }
      break;
  }
  const std::string kivo = program_beside_me(argv0);
  char* const args[] = {const_cast<char*>("kivo"), nullptr};
  execv(kivo.c_str(), args);
  std::fprintf(stderr, "kivo-start: cannot run %s: %s\n", kivo.c_str(), std::strerror(errno));
  return kivo::cli::kFailed;
}

}  // namespace

int main(int argc, char** argv) {
  return kivo::cli::run(kivo::cli::tool("kivo-start"), argc, argv,
                        [argv](kivo::cli::Call& call) { return start(call, argv[0]); });
}
