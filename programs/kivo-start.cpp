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
#include <cstring>
#include <string>

#include "calendar/start_folder.h"
#include "cli/tool.h"
#include "store/folder_lock.h"

namespace {

int start(kivo::cli::Call& call) {
  kivo::store::FolderLock lock;
  const kivo::calendar::StartFolder prepared = kivo::calendar::prepare_start(call.folder(), lock);
  for (const std::string& line : prepared.lines) call.say(line);
  if (!prepared.start) return kivo::cli::kFailed;
  if (lock.held() && !lock.hand_over())
    return call.fail(std::string("cannot hand the folder's lock to kivo: ") + std::strerror(errno));
  const std::string kivo = call.program_beside("kivo");
  char* const args[] = {const_cast<char*>("kivo"), nullptr};
  execv(kivo.c_str(), args);
  return call.fail("cannot run " + kivo + ": " + std::strerror(errno));
}

}  // namespace

int main(int argc, char** argv) { return kivo::cli::run(kivo::cli::tool("kivo-start"), argc, argv, start); }
