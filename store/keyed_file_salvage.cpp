// The examination of a keyed file that may be damaged; see
// keyed_file_salvage.h. Part of the keyed-file unit: the engine's calls
// come from keyed_file_engine.h, the pages' layout from keyed_file_format.h.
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

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <set>
#include <sstream>
#include <unordered_set>
#include <utility>

#include "store/keyed_file.h"
#include "store/keyed_file_engine.h"
#include "store/keyed_file_format.h"
#include "store/side_files.h"

namespace kivo::store {
namespace {

namespace fmt = keyed_format;

using fmt::be16;
using fmt::be32;
using fmt::kIndexInterior;
using fmt::kIndexLeaf;
using fmt::kTableLeaf;
using fmt::read_varint;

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
  const std::uint64_t first_length = fmt::serial_length(types[0]);
  const std::uint64_t second_length = fmt::serial_length(types[1]);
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
    std::uint32_t trunk = be32(byte(fmt::kFreeTrunkOffset));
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
          !two_columns(payload, columns) || !fmt::is_blob_type(columns.first_type)) {
        continue;
      }
      if (type == kTableLeaf && fmt::is_blob_type(columns.second_type)) {
        found.push_back({std::string(columns.first), std::string(columns.second)});
        ++good;
      } else if (type != kTableLeaf && fmt::is_integer_type(columns.second_type)) {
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

// The engine's view of a file whose header says it is ours.
void ask_engine(const std::string& path, std::size_t record_length, std::size_t key_length,
                KeyedFileExamination& out) {
  engine::Connection db;
  if (db.open(path, SQLITE_OPEN_READONLY) != SQLITE_OK) {
    out.problems.push_back("the database cannot be opened: " + db.message());
    return;
  }
  // "" when every row was read, else the engine's words.
  auto error_of = [&](int rc) { return rc == SQLITE_DONE ? std::string() : db.message(); };
  bool described = false;
  std::string error = error_of(db.each_row(
      "SELECT magic, format, record_length, key_length FROM kivo_meta", [&](const engine::Statement& row) {
        if (described || row.column_bytes(0) != fmt::kMagic || row.column_int(1) != fmt::kFormat) return;
        described = true;
        out.record_length = static_cast<std::size_t>(row.column_int(2));
        out.key_length = static_cast<std::size_t>(row.column_int(3));
      }));
  if (!error.empty() || !described) {
    out.problems.push_back("its description cannot be read" + (error.empty() ? "" : ": " + error));
  } else if (out.record_length != record_length || out.key_length != key_length) {
    out.shape = KeyedFileShape::OtherLayout;
  }
  error = error_of(db.each_row("PRAGMA integrity_check(10)", [&](const engine::Statement& row) {
    // A message may run over several lines, and names the schema first.
    std::istringstream message{std::string(row.column_bytes(0))};
    for (std::string line; std::getline(message, line);) {
      if (line != "ok" && line != "*** in database main ***")
        out.problems.push_back("integrity check: " + line);
    }
  }));
  if (!error.empty()) out.problems.push_back("integrity check: " + error);
  std::size_t read = 0;
  error = error_of(db.each_row("SELECT k, r FROM records", [&](const engine::Statement& row) {
    out.records.push_back({std::string(row.column_bytes(0)), std::string(row.column_bytes(1))});
    ++read;
  }));
  if (!error.empty()) {
    out.problems.push_back("reading the records stopped after " + std::to_string(read) + ": " + error);
  }
}

void search_pages(std::string_view bytes, bool header_readable, KeyedFileExamination& out) {
  std::size_t page_size = fmt::kPageSize;
  std::size_t reserved = 0;
  if (header_readable) {
    const unsigned char* header = fmt::bytes_of(bytes);
    const std::size_t stored = fmt::stated_page_size(header);
    if (stored != 0 && header[fmt::kReservedOffset] < stored / 2) {
      page_size = stored;
      reserved = header[fmt::kReservedOffset];
    } else {
      header_readable = false;
    }
  }
  PageSearch search(bytes, page_size, page_size - reserved);
  if (header_readable) {
    // The header's page count holds while its change counter matches the
    // one it was written with; a file cut short lost what stood past its end.
    const unsigned char* header = fmt::bytes_of(bytes);
    const std::size_t stated = be32(header + fmt::kPageCountOffset);
    const std::size_t present = (bytes.size() + page_size - 1) / page_size;
    if (stated > present && be32(header + fmt::kChangeCounterOffset) == be32(header + fmt::kValidForOffset)) {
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
  fmt::FileBytes read = fmt::read_file(path, static_cast<std::size_t>(-1));
  if (read.error != 0) {
    out.shape = KeyedFileShape::Unreadable;
    out.detail = std::strerror(read.error);
    return out;
  }
  const std::string& bytes = read.bytes;
  const SideFiles beside = side_files_of(path);
  out.pending_change = beside.change_pending();
  out.pending_in_log = beside.committed_in_log;
  const bool sqlite_header = fmt::is_database_header(bytes);
  const bool our_id = fmt::is_our_header(bytes);
  if (our_id) {
    out.shape = KeyedFileShape::Ours;
    ask_engine(path, record_length, key_length, out);
  } else {
    out.shape = sqlite_header ? KeyedFileShape::ForeignDatabase : KeyedFileShape::NotDatabase;
  }
  if (!our_id || !out.problems.empty()) search_pages(bytes, sqlite_header, out);
  return out;
}

}  // namespace kivo::store
