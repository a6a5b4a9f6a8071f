// The one read of a keyed file's bytes; see keyed_file_format.h.
#include "store/keyed_file_format.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace kivo::store::keyed_format {

FileBytes read_file(const std::string& path, std::size_t limit) {
  FileBytes out;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    out.error = errno;
    return out;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    out.error = errno;
  } else {
    out.regular = S_ISREG(info.st_mode);
    out.size = info.st_size;
  }
  if (out.error == 0 && out.regular) {
    const std::size_t want = std::min<std::size_t>(limit, static_cast<std::size_t>(info.st_size));
    out.bytes.resize(want);
    std::size_t have = 0;
    // The file may grow or shrink while it is read: read to its end or the limit.
    while (have < limit) {
      if (have == out.bytes.size()) out.bytes.resize(std::min(limit, have + (std::size_t{1} << 16)));
      const ssize_t got =
          ::pread(fd, out.bytes.data() + have, out.bytes.size() - have, static_cast<off_t>(have));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        out.error = errno;
        break;
      }
      if (got == 0) break;
      have += static_cast<std::size_t>(got);
    }
    out.bytes.resize(have);
  }
  ::close(fd);
  return out;
}

}  // namespace kivo::store::keyed_format
