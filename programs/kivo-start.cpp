// kivo-start: the procedure that starts the calendar.
//
// It first finishes the deletion of a year when the calendar has left one
// pending (the new calendar file takes the place of the old, which is kept
// as KIVO.BAK), makes the data files the calendar needs in the data folder
// when they are missing or empty (saying so for an empty one), then replaces
// itself with the kivo program that stands beside it. When that switch fails, it says why and
// ends without starting the calendar. The calendar itself never creates a
// data file and never renames one.
//
// All of this is done holding the data folder's lock, which is let go just
// before kivo starts (and takes it again): while another calendar runs in
// the folder nothing is switched or made, and kivo says the folder is in use.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "calendar/data_files.h"
#include "calendar/deletion_switch.h"
#include "cli/tool.h"
#include "store/folder_lock.h"

namespace {

std::string program_beside_me(const char* argv0) {
  std::error_code error;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) self = std::filesystem::absolute(argv0, error);
  return (self.parent_path() / "kivo").string();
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
  if (!made.ok()) {
    std::fprintf(stderr, "kivo-start: could not prepare the data files in the data folder (status %s)\n",
                 made.str().c_str());
  }
  return true;
}

int start(kivo::cli::Call& call, const char* argv0) {
  {
    kivo::store::FolderLock lock;
    if (lock.acquire(call.folder()) != kivo::store::FolderLock::Result::InUse &&
        !prepare_folder(call.folder())) {
      return kivo::cli::kFailed;
    }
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
