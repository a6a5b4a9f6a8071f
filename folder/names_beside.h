// The check of the names kept beside the data files (kBesideNames in
// data_folder.h): that none of those a program reads or writes stands in
// the data folder as anything but a plain file.
//
// It looks at each name without opening it (lstat, and one read of the
// folder for the numbered names), so a named pipe is never waited on, a
// symbolic link never followed and nothing is written. A program runs it
// before it touches the folder and refuses, naming what it found; a name
// under which nothing stands passes, and so does a folder that cannot be
// looked into, which the program's own open then names.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kivo::folder {

// A name that stands in the data folder as something other than a file.
struct OddName {
  std::string name;       // as it stands in the folder, "KIVO.REJ", "KIVO.BAD-2-wal"
  std::string_view kind;  // what it is: "a named pipe", "a folder", "a symbolic link", ...
  bool folder = false;    // the name is one of a folder
};

// The first of the names that `users` (User values) read or write, in the
// order of kBesideNames, that stands in `dir` as no plain file (no plain
// folder, for a name of a folder); nothing when each is as it should be or
// is not there.
std::optional<OddName> odd_name_beside(const std::string& dir, unsigned users);

// What a tool says of it: "KIVO.REJ is a named pipe, not a file: move it
// away"; "KIVOSYNC.CAL is a symbolic link, not a folder: move it away".
std::string odd_name_words(const OddName& odd);

}  // namespace kivo::folder
