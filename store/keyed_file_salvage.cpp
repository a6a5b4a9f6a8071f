// The examination of a keyed file that may be damaged; see
// keyed_file_salvage.h. Part of the keyed-file unit: it alone knows that
// the files are SQLite databases and how their pages are laid out.
//
// The engine is asked first: whether the header and the description table
// say the file is ours, its full integrity check, and a read of the whole
// records table. When that cannot read everything, the pages are searched
// by hand. The records table keeps each record as a row of two BLOB columns
// (key, rest) on table b-tree leaf pages (type 0x0D): a page header, an
// array of two-byte cell offsets, and cells of a payload length, a rowid
// and a record (a header of serial types, then the column bytes). Its
// unique index keeps the keys on index pages (0x0A leaves, 0x02 interior
// cells) as records of a BLOB and the rowid. With a readable file header
// the search walks the pages at their places and passes over the free
// list, whose pages may still hold records deleted long ago; without one it
// slides over the bytes looking for anything laid out as such a page, at an
// 8 KiB page size.
#include "store/keyed_file_salvage.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <set>
#include <sstream>
#include <unordered_set>

#include "store/keyed_file.h"
#include "store/keyed_file_format.h"

namespace kivo::store {
namespace {

namespace fmt = keyed_format;

constexpr unsigned char kTableLeaf = 0x0D;
constexpr unsigned char kIndexLeaf = 0x0A;
constexpr unsigned char kIndexInterior = 0x02;

std::uint32_t be16(const unsigned char* p) { return (std::uint32_t{p[0]} << 8) | p[1]; }
std::uint32_t be32(const unsigned char* p) { return (be16(p) << 16) | be16(p + 2); }

// An SQLite varint at `p`, not reading at or past `end`; its length, or 0.
std::size_t read_varint(const unsigned char* p, const unsigned char* end, std::uint64_t& value) {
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

bool is_blob(std::uint64_t type) { return type >= 12 && type % 2 == 0; }
bool is_integer(std::uint64_t type) { return (type >= 1 && type <= 6) || type == 8 || type == 9; }

std::uint64_t serial_length(std::uint64_t type) {
  static constexpr std::uint64_t kFixed[] = {0, 1, 2, 3, 4, 6, 8, 8, 0, 0};
  if (type < 10) return kFixed[type];
  return type >= 12 ? (type - 12) / 2 : 0;
}

// The two columns of a record held whole in `payload`, when its header
// names exactly two and their bytes fill the payload.
struct TwoColumns {
  std::uint64_t first_type = 0, second_type = 0;
  std::string_view first, second;
};
bool two_columns(std::string_view payload, TwoColumns& out) {
  const auto* p = reinterpret_cast<const unsigned char*>(payload.data());
  const unsigned char* end = p + payload.size();
  std::uint64_t header_length = 0;
  std::size_t at = read_varint(p, end, header_length);
  if (at == 0 || header_length > payload.size() || header_length < at) return false;
  std::uint64_t types[2];
  for (std::uint64_t& type : types) {
    if (at >= header_length) return false;
    const std::size_t used = read_varint(p + at, p + header_length, type);
    if (used == 0 || type == 10 || type == 11) return false;
    at += used;
  }
  if (at != header_length) return false;
  const std::uint64_t first_length = serial_length(types[0]);
  const std::uint64_t second_length = serial_length(types[1]);
  if (header_length + first_length + second_length != payload.size()) return false;
  out.first_type = types[0];
  out.second_type = types[1];
  out.first = payload.substr(header_length, first_length);
  out.second = payload.substr(header_length + first_length, second_length);
  return true;
}

class PageSearch {
 public:
  PageSearch(std::string_view bytes, std::size_t page_size, std::size_t usable)
      : bytes_(bytes), page_size_(page_size), usable_(usable) {}

  // Walks the pages at their places, page 1 (the schema) and the free list
  // left out.
  void walk_aligned() {
    const std::size_t pages = (bytes_.size() + page_size_ - 1) / page_size_;
    const std::set<std::uint32_t> free = free_pages(pages);
    for (std::size_t number = 2; number <= pages; ++number) {
      if (free.count(static_cast<std::uint32_t>(number)) == 0) look_at((number - 1) * page_size_);
    }
  }

  // Looks for pages at every byte, and past each one found.
  void slide() {
    for (std::size_t at = 0; at + 8 <= bytes_.size();) {
      at += look_at(at) ? page_size_ : 1;
    }
  }

  std::vector<SalvagedRecord> records;
  std::set<std::string> index_keys;
  std::size_t bad_cells = 0;

 private:
  const unsigned char* byte(std::size_t at) const {
    return reinterpret_cast<const unsigned char*>(bytes_.data()) + at;
  }

  std::set<std::uint32_t> free_pages(std::size_t pages) const {
    std::set<std::uint32_t> free;
    if (bytes_.size() < fmt::kHeaderSize) return free;
    std::uint32_t trunk = be32(byte(32));
    while (trunk >= 2 && trunk <= pages && free.insert(trunk).second) {
      const std::size_t start = (trunk - 1) * page_size_;
      if (start + 8 > bytes_.size()) break;
      const std::uint32_t leaves = be32(byte(start + 4));
      for (std::uint32_t i = 0; i < leaves && i < usable_ / 4 - 2; ++i) {
        const std::size_t entry = start + 8 + 4 * std::size_t{i};
        if (entry + 4 > bytes_.size()) break;
        free.insert(be32(byte(entry)));
      }
      trunk = be32(byte(start));
    }
    return free;
  }

  // The payload of a cell whose payload length stands at `at` on the page
  // starting at `page`, when it lies whole on the page; `rowid` cells carry
  // a rowid after the length.
  bool local_payload(std::size_t page, std::size_t at, bool rowid, std::size_t max_local,
                     std::string_view& payload) const {
    const std::size_t page_end = std::min(page + page_size_, bytes_.size());
    const unsigned char* end = byte(page_end);
    std::uint64_t length = 0, id = 0;
    std::size_t used = read_varint(byte(at), end, length);
    if (used == 0) return false;
    at += used;
    if (rowid) {
      used = read_varint(byte(at), end, id);
      if (used == 0) return false;
      at += used;
    }
    // A payload longer than a page holds goes on over overflow pages; no
    // record of ours does, so such a cell is counted as unreadable.
    if (length > max_local || at + length > page_end) return false;
    payload = bytes_.substr(at, length);
    return true;
  }

  // Reads the page starting at `page` if it is a records or index page;
  // says whether it was one.
  bool look_at(std::size_t page) {
    if (page + 8 > bytes_.size()) return false;
    const unsigned char type = *byte(page);
    if (type != kTableLeaf && type != kIndexLeaf && type != kIndexInterior) return false;
    const std::size_t header = type == kIndexInterior ? 12 : 8;
    const std::size_t cells = be16(byte(page + 3));
    std::size_t content = be16(byte(page + 5));
    if (content == 0) content = 65536;
    const std::size_t array_end = header + 2 * cells;
    if (cells == 0 || array_end > page_size_ || content < array_end || content > page_size_ ||
        page + array_end > bytes_.size()) {
      return false;
    }
    const std::size_t max_local = type == kTableLeaf ? usable_ - 35 : (usable_ - 12) * 64 / 255 - 23;
    std::size_t good = 0;
    std::vector<SalvagedRecord> found;
    std::vector<std::string> keys;
    for (std::size_t i = 0; i < cells; ++i) {
      const std::size_t offset = be16(byte(page + header + 2 * i));
      std::string_view payload;
      TwoColumns columns;
      if (offset < array_end || offset >= page_size_) continue;
      const std::size_t at = page + offset + (type == kIndexInterior ? 4 : 0);
      if (at >= bytes_.size() || !local_payload(page, at, type == kTableLeaf, max_local, payload) ||
          !two_columns(payload, columns) || !is_blob(columns.first_type)) {
        continue;
      }
      if (type == kTableLeaf && is_blob(columns.second_type)) {
        found.push_back({std::string(columns.first), std::string(columns.second)});
        ++good;
      } else if (type != kTableLeaf && is_integer(columns.second_type)) {
        keys.emplace_back(columns.first);
        ++good;
      }
    }
    if (good == 0) return false;
    if (type == kTableLeaf) {
      bad_cells += cells - good;
      for (SalvagedRecord& record : found) records.push_back(std::move(record));
    } else {
      index_keys.insert(keys.begin(), keys.end());
    }
    return true;
  }

  std::string_view bytes_;
  std::size_t page_size_;
  std::size_t usable_;
};

bool read_whole(const std::string& path, std::string& bytes, std::string& error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  char buffer[1 << 16];
  bool ok = true;
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error = std::strerror(errno);
      ok = false;
      break;
    }
    if (got == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return ok;
}

class ReadOnlyDatabase {
 public:
  explicit ReadOnlyDatabase(const std::string& path) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK) {
      error_ = db_ != nullptr ? sqlite3_errmsg(db_) : "cannot open";
    }
  }
  ~ReadOnlyDatabase() { sqlite3_close(db_); }
  ReadOnlyDatabase(const ReadOnlyDatabase&) = delete;
  ReadOnlyDatabase& operator=(const ReadOnlyDatabase&) = delete;

  bool opened() const { return error_.empty(); }
  const std::string& error() const { return error_; }

  // Runs `sql`, handing each row to `row`; returns "" or the engine's error.
  template <typename Row>
  std::string each_row(const char* sql, Row row) {
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr);
    while (rc == SQLITE_OK && (rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      row(stmt);
      rc = SQLITE_OK;
    }
    std::string error = rc == SQLITE_DONE ? "" : sqlite3_errmsg(db_);
    sqlite3_finalize(stmt);
    return error;
  }

 private:
  sqlite3* db_ = nullptr;
  std::string error_;
};

std::string column_bytes(sqlite3_stmt* stmt, int index) {
  const void* data = sqlite3_column_blob(stmt, index);
  const int size = sqlite3_column_bytes(stmt, index);
  if (data == nullptr || size <= 0) return {};
  return {static_cast<const char*>(data), static_cast<std::size_t>(size)};
}

// The engine's view of a file whose header says it is ours.
void ask_engine(const std::string& path, std::size_t record_length, std::size_t key_length,
                KeyedFileExamination& out) {
  ReadOnlyDatabase db(path);
  if (!db.opened()) {
    out.problems.push_back("the database cannot be opened: " + db.error());
    return;
  }
  bool described = false;
  std::string error =
      db.each_row("SELECT magic, format, record_length, key_length FROM kivo_meta", [&](sqlite3_stmt* row) {
        if (described || column_bytes(row, 0) != fmt::kMagic ||
            sqlite3_column_int64(row, 1) != fmt::kFormat) {
          return;
        }
        described = true;
        out.record_length = static_cast<std::size_t>(sqlite3_column_int64(row, 2));
        out.key_length = static_cast<std::size_t>(sqlite3_column_int64(row, 3));
      });
  if (!error.empty() || !described) {
    out.problems.push_back("its description cannot be read" + (error.empty() ? "" : ": " + error));
  } else if (out.record_length != record_length || out.key_length != key_length) {
    out.shape = KeyedFileShape::OtherLayout;
  }
  error = db.each_row("PRAGMA integrity_check(10)", [&](sqlite3_stmt* row) {
    // A message may run over several lines, and names the schema first.
    std::istringstream message(column_bytes(row, 0));
    for (std::string line; std::getline(message, line);) {
      if (line != "ok" && line != "*** in database main ***")
        out.problems.push_back("integrity check: " + line);
    }
  });
  if (!error.empty()) out.problems.push_back("integrity check: " + error);
  std::size_t read = 0;
  error = db.each_row("SELECT k, r FROM records", [&](sqlite3_stmt* row) {
    out.records.push_back({column_bytes(row, 0), column_bytes(row, 1)});
    ++read;
  });
  if (!error.empty()) {
    out.problems.push_back("reading the records stopped after " + std::to_string(read) + ": " + error);
  }
}

void search_pages(std::string_view bytes, bool header_readable, KeyedFileExamination& out) {
  std::size_t page_size = fmt::kPageSize;
  std::size_t reserved = 0;
  if (header_readable) {
    const auto* header = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t stored = be16(header + 16) == 1 ? 65536 : be16(header + 16);
    const bool power_of_two = stored >= 512 && (stored & (stored - 1)) == 0;
    if (power_of_two && header[20] < stored / 2) {
      page_size = stored;
      reserved = header[20];
    } else {
      header_readable = false;
    }
  }
  PageSearch search(bytes, page_size, page_size - reserved);
  if (header_readable) {
    // The header's page count holds while its change counter matches the
    // one it was written with; a file cut short lost what stood past its end.
    const auto* header = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t stated = be32(header + 28);
    const std::size_t present = (bytes.size() + page_size - 1) / page_size;
    if (stated > present && be32(header + 24) == be32(header + 92)) {
      out.problems.push_back("the file ends " + std::to_string(stated - present) +
                             " pages short of its stated size; what stood on them is lost, and the count of"
                             " lost records below leaves it out");
    }
    search.walk_aligned();
  } else {
    search.slide();
  }
  out.pages_searched = true;

  std::unordered_set<std::string> seen;
  std::set<std::string> found_keys;
  auto identity = [](const SalvagedRecord& record) {
    return std::to_string(record.key.size()) + ':' + record.key + record.rest;
  };
  for (const SalvagedRecord& record : out.records) {
    seen.insert(identity(record));
    found_keys.insert(record.key);
  }
  for (SalvagedRecord& record : search.records) {
    if (!seen.insert(identity(record)).second) continue;
    found_keys.insert(record.key);
    out.records.push_back(std::move(record));
  }
  // The index names every record the file held, where it can still be
  // read; without it, only the cells seen but not readable are known.
  if (search.index_keys.empty()) {
    out.lost = search.bad_cells;
  } else {
    for (const std::string& key : search.index_keys) out.lost += found_keys.count(key) == 0 ? 1 : 0;
  }
}

}  // namespace

// A journal whose header was never written (a change broken off before its
// commit began) holds nothing to take back: the engine ignores it.
bool change_waits(const std::string& path) {
  if (!KeyedFile::change_left_to_roll_back(path)) return false;
  const int fd = ::open(fmt::journal_of(path).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return true;
  char magic[8] = {};
  const ssize_t got = ::pread(fd, magic, sizeof magic, 0);
  ::close(fd);
  if (got != static_cast<ssize_t>(sizeof magic)) return false;
  return std::any_of(std::begin(magic), std::end(magic), [](char c) { return c != 0; });
}

KeyedFileExamination examine_keyed_file(const std::string& path, std::size_t record_length,
                                        std::size_t key_length) {
  KeyedFileExamination out;
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    out.shape = errno == ENOENT ? KeyedFileShape::Missing : KeyedFileShape::Unreadable;
    out.detail = std::strerror(errno);
    return out;
  }
  if (!S_ISREG(info.st_mode)) {
    out.shape = KeyedFileShape::NotRegular;
    return out;
  }
  if (info.st_size == 0) {
    out.shape = KeyedFileShape::Empty;
    return out;
  }
  std::string bytes;
  if (!read_whole(path, bytes, out.detail)) {
    out.shape = KeyedFileShape::Unreadable;
    return out;
  }
  out.pending_change = change_waits(path);
  out.pending_in_log = out.pending_change && changes_wait_in_log(path);
  const bool sqlite_header = bytes.size() >= fmt::kHeaderSize &&
                             std::memcmp(bytes.data(), fmt::kSqliteHeader, sizeof fmt::kSqliteHeader) == 0;
  const bool our_id = sqlite_header && be32(reinterpret_cast<const unsigned char*>(bytes.data()) +
                                            fmt::kApplicationIdOffset) == fmt::kApplicationId;
  if (our_id) {
    out.shape = KeyedFileShape::Ours;
    ask_engine(path, record_length, key_length, out);
  } else {
    out.shape = sqlite_header ? KeyedFileShape::ForeignDatabase : KeyedFileShape::NotDatabase;
  }
  if (!our_id || !out.problems.empty()) search_pages(bytes, sqlite_header, out);
  return out;
}

bool changes_wait_in_log(const std::string& path) {
  struct stat info {};
  return ::lstat((path + "-wal").c_str(), &info) == 0 && info.st_size > 0;
}

bool settle_keyed_file(const std::string& path) {
  if (!change_waits(path)) return true;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) == SQLITE_OK) {
    // Any read takes the broken change back first; leaving the log plays
    // it into the file and removes it with its shared-memory file, as the
    // program's own close does.
    sqlite3_exec(db, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr);
    if (changes_wait_in_log(path)) sqlite3_exec(db, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr);
  }
  sqlite3_close(db);
  return !change_waits(path);
}

int move_pending_change(const std::string& from, const std::string& to) {
  const std::string journal = fmt::journal_of(from);
  const std::string kept = fmt::journal_of(to);
  struct stat info {};
  if (::lstat(journal.c_str(), &info) != 0) return errno == ENOENT ? 0 : errno;
  if (::rename(journal.c_str(), kept.c_str()) != 0) return errno;
  return 0;
}

}  // namespace kivo::store
