// The start's preparation of the data folder; see start_folder.h.
#include "calendar/start_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "calendar/calendar_file.h"
#include "calendar/data_files.h"
#include "calendar/deletion_switch.h"
#include "folder/data_folder.h"
#include "folder/names_beside.h"
#include "store/folder_lock.h"
#include "store/write_access.h"
#include "store/write_block_words.h"

namespace kivo::calendar {

namespace {

constexpr const char* kNotStarted = " The calendar is not started.";

// The data folder as the user would find it.
std::string folder_name(const std::string& folder) {
  std::error_code error;
  const std::filesystem::path full = std::filesystem::absolute(folder, error);
  std::string name = error ? folder : full.lexically_normal().string();
  if (name.size() > 1 && name.back() == '/') name.pop_back();
  return name;
}

// Why a data file could not be made, in words.
std::string cause_of(store::WriteBlock block, const std::string& name) {
  return store::write_block_sentence(block, store::BlockWording::Named, name);
}

// What stands under a data file's name that no start can get past, in
// words; nothing when the name is free, or holds a file (or a link to one)
// that the calendar itself will open, settle or refuse.
std::optional<std::string> in_the_way(const std::string& folder, const char* name) {
  const std::string path = folder::path_in(folder, name);
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    if (errno == ENOENT) return std::nullopt;
    if (errno == EACCES) {
      return std::string("The data folder cannot be searched, so ") + name +
             " cannot be reached: give its owner the right to open it (chmod u+x).";
    }
    return std::string(name) + " cannot be looked at: " + std::strerror(errno) + ".";
  }
  struct stat target {};
  if (::stat(path.c_str(), &target) != 0) {
    const int error = errno;
    if (!S_ISLNK(info.st_mode))
      return std::string(name) + " cannot be looked at: " + std::strerror(error) + ".";
    std::error_code ignored;
    const std::string to = std::filesystem::read_symlink(path, ignored).string();
    if (error == ELOOP) {
      return std::string(name) + " is a symbolic link that leads round in a loop (" + to +
             "): make it lead to the file.";
    }
    return std::string(name) + " is a symbolic link to " + to +
           ", where there is no file: put the file back there, or remove the link to start with an empty "
           "one.";
  }
  if (S_ISDIR(target.st_mode)) return cause_of(store::WriteBlock::Folder, name);
  if (!S_ISREG(target.st_mode)) return cause_of(store::WriteBlock::NotAFile, name);
  return std::nullopt;
}

// Whether the name holds nothing yet, or an empty file: one the start makes.
bool to_be_made(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return true;
  return S_ISREG(info.st_mode) && info.st_size == 0;
}

}  // namespace

StartFolder prepare_start_folder(const std::string& folder) {
  StartFolder out;
  // Nothing is read or written while a name the start uses is no plain file.
  if (const auto odd = folder::odd_name_beside(folder, folder::kByStart)) {
    out.lines.push_back(folder_name(folder) + ": " + folder::odd_name_words(*odd) + "." + kNotStarted);
    return out;
  }
  // Before the missing files are made: a new calendar waiting for the place
  // of a missing KIVO.DAT must take it, not an empty one.
  const SwitchReport pending = finish_deletion(folder);
  if (pending.result == SwitchResult::Failed) {
    // Days recorded now would go into a file that the switch, once it
    // succeeds, sets aside as KIVO.BAK: the calendar does not start.
    out.lines.push_back("switching to the calendar without the deleted year failed while " + pending.detail +
                        "; the calendar is not started, and the switch is tried again at the next start");
    return out;
  }
  if (pending.result == SwitchResult::NewFileInvalid) out.lines.push_back(pending.detail);
  for (const char* name : {kCalendarFileName, kPhoneFileName}) {
    if (const std::optional<std::string> why = in_the_way(folder, name)) {
      out.lines.push_back(folder_name(folder) + ": " + *why + kNotStarted);
      return out;
    }
  }
  // Only what is missing or empty is made. A file that stands there, with
  // whatever a crash left beside it, is opened by kivo, which settles a
  // change a crash left or shows the screen that names the repair tool.
  std::vector<bool> making;
  for (const char* name : {kCalendarFileName, kPhoneFileName}) {
    making.push_back(to_be_made(folder::path_in(folder, name)));
  }
  std::vector<std::string> notes;
  const store::FileStatus made = create_missing_data_files(folder, &notes);
  out.lines.insert(out.lines.end(), notes.begin(), notes.end());
  if (made.ok()) {
    out.start = true;
    return out;
  }
  // The first of the files to be made that is still not made failed.
  std::size_t i = 0;
  for (const char* name : {kCalendarFileName, kPhoneFileName}) {
    const std::string path = folder::path_in(folder, name);
    if (!making[i++] || !to_be_made(path)) continue;
    const std::string cause = cause_of(store::write_block(path, made), name);
    out.lines.push_back(std::string(name) + " cannot be made in " + folder_name(folder) + ". " + cause +
                        kNotStarted);
    return out;
  }
  out.lines.push_back(
      "the data files cannot be made in " + folder_name(folder) + ". " +
      cause_of(store::write_block(folder::path_in(folder, kCalendarFileName), made), kCalendarFileName) +
      kNotStarted);
  return out;
}

StartFolder prepare_start(const std::string& folder, store::FolderLock& lock) {
  switch (lock.acquire(folder)) {
    case store::FolderLock::Attempt::Held: break;
    case store::FolderLock::Attempt::InUse: return StartFolder{true, {}};
    case store::FolderLock::Attempt::Failed: {
      StartFolder out;
      out.lines.push_back(folder_name(folder) + ": " + store::FolderLock::failure_words(lock.error()) + "." +
                          kNotStarted);
      return out;
    }
  }
  return prepare_start_folder(folder);
}

}  // namespace kivo::calendar
