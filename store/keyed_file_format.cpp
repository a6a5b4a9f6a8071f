// The one read of a keyed file's bytes; see keyed_file_format.h.
#include "store/keyed_file_format.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace kivo::store::keyed_format {

namespace {

constexpr std::size_t kLogHeaderSize = 32;
constexpr std::size_t kFrameHeaderSize = 24;
constexpr std::uint32_t kLogMagic = 0x377f0682;  // | 1: checksums of big-endian words
constexpr std::uint32_t kLogVersion = 3007000;
constexpr unsigned char kJournalMagic[8] = {0xd9, 0xd5, 0x05, 0xf9, 0x20, 0xa1, 0x63, 0xd7};
constexpr std::size_t kJournalHeaderFields = 28;

std::uint32_t le32(const unsigned char* p) {
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
         (std::uint32_t{p[3]} << 24);
}

void add_checksum(bool big, const unsigned char* p, std::size_t n, std::uint32_t& s0, std::uint32_t& s1) {
  for (std::size_t i = 0; i + 8 <= n; i += 8) {
    s0 += (big ? be32(p + i) : le32(p + i)) + s1;
    s1 += (big ? be32(p + i + 4) : le32(p + i + 4)) + s0;
  }
}

}  // namespace

// A frame counts while its salts are the log's and its checksum, which runs
// on from the header through every frame before it, holds; the frames of a
// transaction count once its commit frame (one naming the database size)
// does.
LogFrames read_log(const std::string& log) {
  LogFrames out;
  if (log.size() < kLogHeaderSize) return out;
  const unsigned char* p = bytes_of(log);
  const std::uint32_t magic = be32(p);
  if ((magic & ~1u) != kLogMagic || be32(p + 4) != kLogVersion) return out;
  const bool big = (magic & 1) != 0;
  const std::size_t size = be32(p + 8);
  if (size < 512 || size > 65536 || (size & (size - 1)) != 0) return out;
  std::uint32_t s0 = 0, s1 = 0;
  add_checksum(big, p, 24, s0, s1);
  if (s0 != be32(p + 24) || s1 != be32(p + 28)) return out;
  std::map<std::uint32_t, std::size_t> pending;
  for (std::size_t at = kLogHeaderSize; at + kFrameHeaderSize + size <= log.size();
       at += kFrameHeaderSize + size) {
    const unsigned char* frame = p + at;
    if (be32(frame + 8) != be32(p + 16) || be32(frame + 12) != be32(p + 20)) break;
    add_checksum(big, frame, 8, s0, s1);
    add_checksum(big, frame + kFrameHeaderSize, size, s0, s1);
    if (s0 != be32(frame + 16) || s1 != be32(frame + 20)) break;
    pending[be32(frame)] = at + kFrameHeaderSize;
    if (be32(frame + 4) != 0) {
      const auto first = pending.find(1);
      if (first != pending.end())
        out.first_page_versions.push_back(be32(p + first->second + kUserVersionOffset));
      for (const auto& [number, offset] : pending) out.newest[number] = offset;
      pending.clear();
      out.pages = be32(frame + 4);
    }
  }
  out.page_size = size;
  return out;
}

// A journal: its header (the magic, the count of its records, a nonce, the
// database's size in pages, the sector size and the page size) fills a
// sector; each record is a page number, the page as it was, and a checksum.
std::optional<std::uint32_t> journal_first_page_version(const std::string& journal) {
  if (journal.size() < kJournalHeaderFields ||
      std::string_view(journal).substr(0, sizeof kJournalMagic) !=
          std::string_view(reinterpret_cast<const char*>(kJournalMagic), sizeof kJournalMagic)) {
    return std::nullopt;
  }
  const unsigned char* p = bytes_of(journal);
  const std::size_t sector = be32(p + 20);
  const std::size_t page = be32(p + 24);
  if (sector < kJournalHeaderFields || sector > 65536 || page < 512 || page > 65536) return std::nullopt;
  for (std::size_t at = sector; at + 4 + page + 4 <= journal.size(); at += 4 + page + 4) {
    if (be32(p + at) == 1) return be32(p + at + 4 + kUserVersionOffset);
  }
  return std::nullopt;
}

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
