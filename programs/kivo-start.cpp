// kivo-start: the procedure that starts the calendar.
//
// Holding the data folder's lock, it prepares the folder
// (calendar/start_folder.h: a year's deletion left pending is finished, the
// data files that are missing or empty are made), says on standard error
// what that did, then replaces itself with the kivo program that stands
// beside it. When the folder cannot be prepared it says why and ends with
// status 1 without starting the calendar.
//
// The lock is handed over to kivo across the exec: no other program can
// take the folder in between. While another program has the folder nothing
// is switched or made, and kivo says the folder is in use. A folder that
// cannot be locked is refused.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "calendar/start_folder.h"
#include "cli/tool.h"
#include "store/folder_lock.h"

namespace {

std::string program_beside_me(const char* argv0) {
  std::error_code error;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) self = std::filesystem::absolute(argv0, error);
  return (self.parent_path() / "kivo").string();
}

// The data folder as the user would find it.
std::string folder_name(const std::string& folder) {
  std::error_code error;
  const std::filesystem::path full = std::filesystem::absolute(folder, error);
  std::string name = error ? folder : full.lexically_normal().string();
  if (name.size() > 1 && name.back() == '/') name.pop_back();
  return name;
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
    case kivo::store::FolderLock::Result::Held: {
      const kivo::calendar::StartFolder prepared = kivo::calendar::prepare_start_folder(call.folder());
      for (const std::string& line : prepared.lines) std::fprintf(stderr, "kivo-start: %s\n", line.c_str());
      if (!prepared.start) return kivo::cli::kFailed;
      if (!lock.hand_over()) {
        std::fprintf(stderr, "kivo-start: cannot hand the folder's lock to kivo: %s\n", std::strerror(errno));
        return kivo::cli::kFailed;
      }
      break;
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
