// kivo-start: the procedure that starts the calendar.
//
// It makes the data files the calendar needs in the current directory when
// they are missing, then replaces itself with the kivo program that stands
// beside it. The calendar itself never creates a data file.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "calendar/data_files.h"

namespace {

std::string program_beside_me(const char* argv0) {
  std::error_code error;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) self = std::filesystem::absolute(argv0, error);
  return (self.parent_path() / "kivo").string();
}

}  // namespace

int main(int /*argc*/, char** argv) {
  const kivo::platform::FileStatus made = kivo::calendar::create_missing_data_files();
  if (!made.ok()) {
    std::fprintf(stderr, "kivo-start: could not prepare the data files here (status %s)\n",
                 made.str().c_str());
  }
  const std::string kivo = program_beside_me(argv[0]);
  char* const args[] = {const_cast<char*>("kivo"), nullptr};
  execv(kivo.c_str(), args);
  std::fprintf(stderr, "kivo-start: cannot run %s: %s\n", kivo.c_str(), std::strerror(errno));
  return 1;
}
