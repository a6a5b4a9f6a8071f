// The check of the names beside the data files; see names_beside.h.
#include "folder/names_beside.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <vector>

#include "folder/data_folder.h"

namespace kivo::folder {

namespace {

// What stands there, when it is not a plain file.
std::optional<std::string_view> odd_kind(mode_t mode) {
  // A plain file is the one kind with no words: nothing here means that the name passes.
  if (S_ISREG(mode)) return std::nullopt;
  if (S_ISFIFO(mode)) return "a named pipe";
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "no plain file";
}

// Nothing means that the name passes: lstat failed, as it does where nothing stands, or the kind
// is the one wanted. `folder` turns the test round, so a plain file is then the odd one.
std::optional<OddName> look_at(const std::string& dir, std::string_view name, bool folder) {
  struct stat info {};
  if (::lstat(path_in(dir, name).c_str(), &info) != 0) return std::nullopt;
  if (folder) {
    if (S_ISDIR(info.st_mode)) return std::nullopt;
    // odd_kind has no words for a plain file, so that case is answered before its result is
    // dereferenced.
    return OddName{std::string(name), S_ISREG(info.st_mode) ? "a file" : *odd_kind(info.st_mode), true};
  }
  const std::optional<std::string_view> kind = odd_kind(info.st_mode);
  if (!kind) return std::nullopt;
  return OddName{std::string(name), *kind};
}

// Whether `entry` is `pattern` with a number 1, 2, ... in the place of its '#'.
bool is_numbered(std::string_view entry, std::string_view pattern, std::size_t at) {
  const std::string_view before = pattern.substr(0, at);
  const std::string_view after = pattern.substr(at + 1);
  // The length test leaves at least one character for the number, which number.front() below
  // relies on, and keeps the two ends from overlapping: "KIVO.BAD--wal" has 13 characters against
  // 9 + 4 and is turned down.
  if (entry.size() <= before.size() + after.size() || !entry.starts_with(before) || !entry.ends_with(after))
    return false;
  const std::string_view number = entry.substr(before.size(), entry.size() - before.size() - after.size());
  // "KIVO.BAD-12-wal" gives "12" and matches; "01" and "2x" do not. The digits stay text, so a
  // long number cannot overflow.
  return number.front() != '0' &&
         std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The names in `dir`, in order; none when it cannot be read.
std::vector<std::string> entries_of(const std::string& dir) {
  std::vector<std::string> names;
  // opendir fails on an empty path, so an empty `dir` is read as the current folder.
  DIR* listing = ::opendir(dir.empty() ? "." : dir.c_str());
  if (listing == nullptr) return names;
  while (const dirent* entry = ::readdir(listing)) names.emplace_back(entry->d_name);
  ::closedir(listing);
  // readdir promises no order; sorted, the same folder gives the same first odd name at each run.
  // The order is by characters: "KIVO.BAD-10-wal" comes before "KIVO.BAD-2-wal".
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

std::optional<OddName> odd_name_beside(const std::string& dir, unsigned users) {
  std::optional<std::vector<std::string>> entries;  // read once, when a numbered name asks
  for (const BesideName& one : kBesideNames) {
    // One shared bit is enough: kByStart checks "KIVO.BAD-#-wal", which the calendar's repair uses
    // too, and skips "KIVO.REJ".
    if ((one.users & users) == 0) continue;
    const std::size_t at = one.name.find('#');
    if (at == std::string_view::npos) {
      if (auto odd = look_at(dir, one.name, one.folder)) return odd;
      continue;
    }
    if (!entries) entries = entries_of(dir);
    for (const std::string& entry : *entries) {
      if (!is_numbered(entry, one.name, at)) continue;
      if (auto odd = look_at(dir, entry, one.folder)) return odd;
    }
  }
  return std::nullopt;
}

std::string odd_name_words(const OddName& odd) {
  return odd.name + " is " + std::string(odd.kind) + (odd.folder ? ", not a folder" : ", not a file") +
         ": move it away";
}

}  // namespace kivo::folder
