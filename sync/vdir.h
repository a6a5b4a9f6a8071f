// The vdir: a folder of one .ics file per item, which vdirsyncer keeps in
// step with the server and Kivo with KIVO.DAT (and the directory's, of one
// .vcf file per card, in step with KIVOPH.DAT).
//
// Kivo writes a file through a temporary beside it ("NAME.ics.x1Y2z3",
// which vdirsyncer does not list, as it lists only names ending in .ics),
// synced and renamed into place, so that vdirsyncer never reads half of
// one; the directory is synced once after a batch of writes and removes,
// before KIVO.DAT is changed.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"

namespace kivo::sync {

inline constexpr const char* kItemExtension = ".ics";

struct VdirFile {
  std::string href;  // the file's name in the vdir
  std::string text;
};

// Every plain file of `dir` whose name ends in `extension` and does not
// begin with a dot, in the order of their names.
base::Result<> read_vdir(const std::string& dir, std::vector<VdirFile>& files,
                         const std::string& extension = kItemExtension);

// One file's text; false when it is not there or cannot be read.
bool read_vdir_file(const std::string& dir, const std::string& href, std::string& text);

// Writes the files and removes the named ones, then syncs the folder.
base::Result<> change_vdir(const std::string& dir, const std::vector<VdirFile>& writes,
                           const std::vector<std::string>& removes);

// Removes the temporaries a killed write left in `dir`.
void remove_vdir_leftovers(const std::string& dir, const std::string& extension = kItemExtension);

}  // namespace kivo::sync
