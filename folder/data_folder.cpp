// The data folder's rule and paths in it; see data_folder.h.
#include "folder/data_folder.h"

#include <cstdlib>

namespace kivo::folder {

std::string data_folder() {
  const char* named = std::getenv(kFolderVariable);
  return named != nullptr && *named != '\0' ? std::string(named) : std::string(".");
}

std::string path_in(const std::string& dir, std::string_view name) {
  if (dir.empty() || dir == ".") return std::string(name);
  std::string path = dir;
  if (path.back() != '/') path += '/';
  path += name;
  return path;
}

}  // namespace kivo::folder
