// Why a sound data file cannot be opened for update: the file, its folder
// or its file system refuses writing, or the disk is full.
//
// A file that is missing or damaged is the file's own fault and goes to a
// repair tool; these causes lie in the disk around it, and the user needs
// to know which one to change. The answer is read from the file system
// (permissions, mount flags, free space) after an open for update failed;
// the screens word it.
#pragma once

#include <string>

#include "store/file_status.h"

namespace kivo::store {

enum class WriteBlock {
  None,                // nothing in the way: the file itself is at fault
  Folder,              // a folder stands under the file's name
  NotAFile,            // a pipe, a device or a socket stands under the file's name
  FileUnreadable,      // the file may not even be read
  FileReadOnly,        // the file may not be written
  FolderReadOnly,      // its folder may not be written (the journal goes there)
  FileSystemReadOnly,  // mounted read-only
  DiskFull,
  DiskError,  // the update failed for another reason of the disk
  LinkLoop,   // a symbolic link that leads round in a loop stands under the file's name
};

// Whether a failed open's status says the file is missing or not sound.
bool file_at_fault(FileStatus status);

// The cause of `status`, a failed open (or creation) of the file at `path`.
WriteBlock write_block(const std::string& path, FileStatus status);

}  // namespace kivo::store
