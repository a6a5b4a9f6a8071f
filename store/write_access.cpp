// The causes of a refused update; see write_access.h.
#include "store/write_access.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>

#include "store/durable_file.h"

namespace kivo::store {

bool file_at_fault(FileStatus status) {
  return status == status::kNoSuchFile || status == status::kWrongFile || status == status::kDamaged ||
         status == status::kBadRecord;
}

WriteBlock write_block(const std::string& path, FileStatus status) {
  if (status.ok()) return WriteBlock::None;
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) {
    if (!S_ISREG(info.st_mode)) return S_ISDIR(info.st_mode) ? WriteBlock::Folder : WriteBlock::NotAFile;
  } else if (errno == ELOOP) {
    // Neither a repair nor the file's permissions can help.
    return WriteBlock::LinkLoop;
  }
  if (file_at_fault(status)) return WriteBlock::None;
  const std::string dir = directory_of(path);
  struct statvfs disk {};
  const bool disk_known = ::statvfs(dir.c_str(), &disk) == 0;
  if (disk_known && (disk.f_flag & ST_RDONLY) != 0) return WriteBlock::FileSystemReadOnly;
  // Making a file writable would not help while it cannot even be read.
  if (::access(path.c_str(), R_OK) != 0 && errno == EACCES) return WriteBlock::FileUnreadable;
  if (::access(path.c_str(), W_OK) != 0 && errno != ENOENT) {
    return errno == EROFS ? WriteBlock::FileSystemReadOnly : WriteBlock::FileReadOnly;
  }
  if (::access(dir.c_str(), W_OK | X_OK) != 0) {
    return errno == EROFS ? WriteBlock::FileSystemReadOnly : WriteBlock::FolderReadOnly;
  }
  if (status == status::kDiskFull || (disk_known && disk.f_bavail == 0)) return WriteBlock::DiskFull;
  return WriteBlock::DiskError;
}

}  // namespace kivo::store
