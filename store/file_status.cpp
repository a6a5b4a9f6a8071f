// The file status of a system call's failure; see file_status.h.
#include "store/file_status.h"

#include <cerrno>

namespace kivo::store {

FileStatus status_of_errno(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR: return status::kNoSuchFile;
    case EACCES:
    case EPERM:
    case EROFS: return status::kNoPermission;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return status::kDiskFull;
    default: return status::kIoError;
  }
}

}  // namespace kivo::store
