// The keyed files as they lie on disk, for the units of store/ alone: what
// marks a file as ours, the layout of the database file the engine keeps
// (its header, its pages, its records), the names of the files it keeps
// beside one, and the readers of those bytes.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kivo::store::keyed_format {

inline constexpr const char* kMagic = "KIVO keyed records";
inline constexpr int kFormat = 1;
// Stored in the database header, so a stranger's database is turned away
// before a page of it is read.
inline constexpr std::uint32_t kApplicationId = 0x4B49564F;  // "KIVO"
inline constexpr int kPageSize = 8192;

// The database header, the first 100 bytes of page 1.
inline constexpr std::size_t kHeaderSize = 100;
inline constexpr char kSqliteHeader[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f',
                                           'o', 'r', 'm', 'a', 't', ' ', '3', '\0'};
inline constexpr std::size_t kPageSizeOffset = 16;       // 2 bytes; 1 stands for 65536
inline constexpr std::size_t kReservedOffset = 20;       // 1 byte at the end of each page
inline constexpr std::size_t kChangeCounterOffset = 24;  // 4 bytes
inline constexpr std::size_t kPageCountOffset = 28;      // 4 bytes, valid while ...
inline constexpr std::size_t kValidForOffset = 92;       // ... this equals the change counter
inline constexpr std::size_t kFreeTrunkOffset = 32;      // 4 bytes: the first trunk of the free list
inline constexpr std::size_t kFreeCountOffset = 36;      // 4 bytes: the pages on the free list
inline constexpr std::size_t kUserVersionOffset = 60;    // 4 bytes: the file's identity, see below
inline constexpr std::size_t kApplicationIdOffset = 68;

// Which file a journal or a log belongs to. The engine's formats do not
// say: it plays whatever journal or log stands under the file's name into
// whatever file stands there. So each file of ours carries an identity in
// its header's user version, on page 1: the high 16 bits a random number
// drawn when the file is made (a copy made by copy_to_new draws its own),
// never 0; the low 16 bits a count of its changes, one more at each write
// transaction, which therefore writes page 1 every time. A journal holds
// page 1 as it stood before its change, a log the page 1 of each commit,
// so a journal belongs to the file when the identities match and the
// file's count is the journal's or one more, and a log when they match and
// the file's count lies between the one before its first commit and that
// of its last (a checkpoint may have written some of it into the file).
// Files made before this have 0 in the high bits: nothing can be told.
inline constexpr std::uint32_t identity_of(std::uint32_t version) { return version >> 16; }
inline constexpr std::uint32_t change_count_of(std::uint32_t version) { return version & 0xFFFF; }
inline constexpr std::uint32_t version_of(std::uint32_t identity, std::uint32_t count) {
  return (identity << 16) | (count & 0xFFFF);
}

// Page types of the b-trees.
inline constexpr unsigned char kTableLeaf = 0x0D;
inline constexpr unsigned char kTableInterior = 0x05;
inline constexpr unsigned char kIndexLeaf = 0x0A;
inline constexpr unsigned char kIndexInterior = 0x02;

// The files the engine keeps beside a database: the rollback journal while
// a change is made (and after a crash until the next open takes the change
// back), the write-ahead log and its shared-memory index. Every name of
// them is made here.
inline constexpr std::string_view kJournalSuffix = "-journal";
inline constexpr std::string_view kLogSuffix = "-wal";
inline constexpr std::string_view kSharedMemorySuffix = "-shm";
inline constexpr std::string_view kSideFileSuffixes[] = {kJournalSuffix, kLogSuffix, kSharedMemorySuffix};

inline std::string journal_of(const std::string& path) { return path + std::string(kJournalSuffix); }
inline std::string log_of(const std::string& path) { return path + std::string(kLogSuffix); }
inline std::string shared_memory_of(const std::string& path) {
  return path + std::string(kSharedMemorySuffix);
}

inline std::uint32_t be16(const unsigned char* at) { return (std::uint32_t{at[0]} << 8) | at[1]; }
inline std::uint32_t be32(const unsigned char* at) { return (be16(at) << 16) | be16(at + 2); }
inline const unsigned char* bytes_of(std::string_view text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

// The page size a header states (a power of two from 512 to 65536), or 0.
inline std::size_t stated_page_size(const unsigned char* header) {
  const std::uint32_t field = be16(header + kPageSizeOffset);
  const std::size_t size = field == 1 ? 65536 : field;
  return size >= 512 && (size & (size - 1)) == 0 ? size : 0;
}

// Whether `bytes` begin with a database header ...
inline bool is_database_header(std::string_view bytes) {
  return bytes.size() >= kHeaderSize &&
         bytes.substr(0, sizeof kSqliteHeader) == std::string_view(kSqliteHeader, sizeof kSqliteHeader);
}
// ... that marks the database as one of our keyed files.
inline bool is_our_header(std::string_view bytes) {
  return is_database_header(bytes) && be32(bytes_of(bytes) + kApplicationIdOffset) == kApplicationId;
}

// An engine varint at `p`, not reading at or past `end`; its length, or 0.
inline std::size_t read_varint(const unsigned char* p, const unsigned char* end, std::uint64_t& value) {
  value = 0;
  for (std::size_t i = 0; i < 9; ++i) {
    if (p + i >= end) return 0;
    if (i == 8) {
      value = (value << 8) | p[i];
      return 9;
    }
    value = (value << 7) | (p[i] & 0x7F);
    if ((p[i] & 0x80) == 0) return i + 1;
  }
  return 0;
}

// What a record's serial types say of a column.
inline bool is_blob_type(std::uint64_t type) { return type >= 12 && type % 2 == 0; }
inline bool is_integer_type(std::uint64_t type) { return (type >= 1 && type <= 6) || type == 8 || type == 9; }
inline std::uint64_t serial_length(std::uint64_t type) {
  static constexpr std::uint64_t kFixed[] = {0, 1, 2, 3, 4, 6, 8, 8, 0, 0};
  if (type < 10) return kFixed[type];
  return type >= 12 ? (type - 12) / 2 : 0;
}

// The committed frames of a write-ahead log: its page size, the database's
// size in pages at its last commit, the offset in the log of the newest
// copy of each page, and the user version of each committed copy of page 1
// in the order written. Empty when the log holds no valid commit.
struct LogFrames {
  std::size_t page_size = 0;
  std::size_t pages = 0;
  std::map<std::uint32_t, std::size_t> newest;
  std::vector<std::uint32_t> first_page_versions;
};
LogFrames read_log(const std::string& log);

// The user version on the copy of page 1 a rollback journal keeps, if it
// keeps one.
std::optional<std::uint32_t> journal_first_page_version(const std::string& journal);

// What a read of a file's bytes found.
struct FileBytes {
  int error = 0;         // errno of the open, stat or read that failed, else 0
  bool regular = false;  // a regular file (nothing is read from any other)
  off_t size = 0;        // its length
  std::string bytes;     // its first `limit` bytes, or fewer when it is shorter
};

// Reads up to `limit` bytes from the start of the file at `path`. Opened
// without waiting: a named pipe is refused, not waited on.
FileBytes read_file(const std::string& path, std::size_t limit);

}  // namespace kivo::store::keyed_format
