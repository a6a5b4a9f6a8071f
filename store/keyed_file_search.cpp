// The search of a damaged keyed file's bytes; see keyed_file_search.h.
//
// A page's structure is trusted only when it holds together as the
// engine's own integrity check would have it: a known page type, cell
// pointers inside the page's content area, cells that fit and do not
// overlap, a free-block chain in order, and the bytes of the cells, the
// free blocks and the fragments adding up to the content area. A page with
// one byte of its header or cell pointers changed fails that, and its
// records are then found by their shape alone.
#include "store/keyed_file_search.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <unordered_set>

#include "store/keyed_file_format.h"

namespace kivo::store::keyed_search {
namespace {

namespace fmt = keyed_format;
using fmt::be16;
using fmt::be32;
using fmt::read_varint;

constexpr const char* kRecordsTable = "records";
constexpr const char* kRecordsIndex = "sqlite_autoindex_records_1";
constexpr const char* kDescriptionTable = "kivo_meta";

std::string varint(std::uint64_t value) {
  // Seven bits a byte, the high bit set on all but the last (values below
  // 2^56, which is all a record header needs).
  std::string out;
  do {
    out.insert(out.begin(), static_cast<char>(value & 0x7F));
    value >>= 7;
  } while (value != 0);
  for (std::size_t i = 0; i + 1 < out.size(); ++i) out[i] = static_cast<char>(out[i] | 0x80);
  return out;
}

// The header of a record of `shape`: its own length, then the serial types
// of the key blob and of the rest blob.
std::string record_header(const Shape& shape) {
  const std::string types = varint(12 + 2 * std::uint64_t{shape.key_length}) +
                            varint(12 + 2 * std::uint64_t{shape.record_length - shape.key_length});
  return varint(types.size() + 1) + types;
}

struct Column {
  std::uint64_t type = 0;
  std::string_view bytes;
};

// The columns of a record held whole in `payload`; false when its header
// does not describe exactly its bytes.
bool columns_of(std::string_view payload, std::vector<Column>& out) {
  out.clear();
  const unsigned char* p = fmt::bytes_of(payload);
  std::uint64_t header_length = 0;
  std::size_t at = read_varint(p, p + payload.size(), header_length);
  if (at == 0 || header_length > payload.size() || header_length < at) return false;
  std::uint64_t body = header_length;
  while (at < header_length) {
    std::uint64_t type = 0;
    const std::size_t used = read_varint(p + at, p + header_length, type);
    if (used == 0 || type == 10 || type == 11) return false;
    at += used;
    const std::uint64_t length = fmt::serial_length(type);
    if (body + length > payload.size()) return false;
    out.push_back({type, payload.substr(body, length)});
    body += length;
  }
  return at == header_length && body == payload.size();
}

std::int64_t integer_of(const Column& column) {
  if (column.type == 8) return 0;
  if (column.type == 9) return 1;
  std::int64_t value = column.bytes.empty() ? 0 : static_cast<signed char>(column.bytes[0]);
  for (std::size_t i = 1; i < column.bytes.size(); ++i) {
    value = static_cast<std::int64_t>((static_cast<std::uint64_t>(value) << 8) |
                                      static_cast<unsigned char>(column.bytes[i]));
  }
  return value;
}

// The row id of a record found by its shape at `at` of `bytes`, `length`
// bytes long with its header: a table leaf's cell is the record's length,
// its row id and the record, each length a varint. Nothing when the bytes
// before it are no such cell's, or could be more than one.
std::optional<std::uint64_t> rowid_before(const std::string& bytes, std::size_t at, std::size_t length) {
  const std::string stated = varint(length);
  const unsigned char* p = fmt::bytes_of(bytes);
  std::optional<std::uint64_t> out;
  for (std::size_t n = 1; n <= 9 && n + stated.size() <= at; ++n) {
    std::uint64_t id = 0;
    if (read_varint(p + at - n, p + at, id) != n) continue;
    if (bytes.compare(at - n - stated.size(), stated.size(), stated) != 0) continue;
    if (out) return std::nullopt;
    out = id;
  }
  return out;
}

// The file as the engine reads it: its own pages, with the newest committed
// copy of each page in the log over them.
struct Image {
  std::string bytes;
  std::size_t page_size = fmt::kPageSize;
  std::size_t usable = fmt::kPageSize;
  bool header_ok = false;        // page 1 holds a readable database header
  std::size_t stated_pages = 0;  // what the header or the log says; 0 unknown
  std::size_t log_pages = 0;
};

Image image_of(const std::string& file, const std::string& log) {
  Image image;
  image.bytes = file;
  std::size_t size = 0;
  if (fmt::is_database_header(file) && fmt::stated_page_size(fmt::bytes_of(file)) != 0) {
    size = fmt::stated_page_size(fmt::bytes_of(file));
  }
  const fmt::LogFrames read = fmt::read_log(log);
  const std::size_t log_size = read.page_size, log_db_pages = read.pages;
  const auto& frames = read.newest;
  if (!frames.empty() && (size == 0 || size == log_size)) {
    size = log_size;
    for (const auto& [number, offset] : frames) {
      if (number == 0) continue;
      const std::size_t start = (std::size_t{number} - 1) * size;
      if (image.bytes.size() < start + size) image.bytes.resize(start + size, '\0');
      image.bytes.replace(start, size, log, offset, size);
      ++image.log_pages;
    }
    if (log_db_pages != 0 && image.bytes.size() > log_db_pages * size)
      image.bytes.resize(log_db_pages * size);
    image.stated_pages = log_db_pages;
  }
  if (size != 0) image.page_size = size;
  const unsigned char* header = fmt::bytes_of(image.bytes);
  image.header_ok = fmt::is_database_header(image.bytes) &&
                    fmt::stated_page_size(header) == image.page_size &&
                    header[fmt::kReservedOffset] < image.page_size / 2;
  if (image.header_ok) {
    image.usable = image.page_size - header[fmt::kReservedOffset];
    if (image.stated_pages == 0 &&
        be32(header + fmt::kValidForOffset) == be32(header + fmt::kChangeCounterOffset)) {
      image.stated_pages = be32(header + fmt::kPageCountOffset);
    }
  }
  return image;
}

struct Page {
  std::size_t start = 0;  // offset of the page in the image
  std::uint32_t number = 0;
  unsigned char type = 0;
  std::vector<std::size_t> cells;  // offsets of the cells in the image
  std::uint32_t right_child = 0;
};

bool is_interior(unsigned char type) { return type == fmt::kIndexInterior || type == fmt::kTableInterior; }
bool is_index(unsigned char type) { return type == fmt::kIndexInterior || type == fmt::kIndexLeaf; }

class Pages {
 public:
  explicit Pages(const Image& image) : image_(image), ps_(image.page_size), u_(image.usable) {}

  // The payload of the cell at `at` on a page of `type`, when the page
  // holds it whole; its cell's size in `size`, and the row id of a cell of
  // a table's leaf in `rowid`.
  bool cell(unsigned char type, std::size_t page_end, std::size_t at, std::string_view& payload,
            std::size_t& size, std::uint64_t* rowid = nullptr) const {
    const unsigned char* p = byte(0);
    const unsigned char* end = p + page_end;
    std::size_t used = 0;
    if (is_interior(type)) {
      if (at + 4 > page_end) return false;
      used = 4;
    }
    if (type == fmt::kTableInterior) {
      std::uint64_t divider = 0;
      const std::size_t n = read_varint(p + at + used, end, divider);
      if (n == 0) return false;
      size = std::max<std::size_t>(used + n, 4);
      payload = {};
      return true;
    }
    std::uint64_t length = 0;
    std::size_t n = read_varint(p + at + used, end, length);
    if (n == 0) return false;
    used += n;
    if (type == fmt::kTableLeaf) {
      std::uint64_t id = 0;
      n = read_varint(p + at + used, end, id);
      if (n == 0) return false;
      used += n;
      if (rowid != nullptr) *rowid = id;
    }
    const std::size_t max_local = type == fmt::kTableLeaf ? u_ - 35 : (u_ - 12) * 64 / 255 - 23;
    const std::size_t min_local = (u_ - 12) * 32 / 255 - 23;
    std::size_t local = length;
    bool overflow = false;
    if (length > max_local) {
      const std::size_t k = min_local + (length - min_local) % (u_ - 4);
      local = k <= max_local ? k : min_local;
      overflow = true;
    }
    size = std::max<std::size_t>(used + local + (overflow ? 4 : 0), 4);
    if (at + size > page_end) return false;
    payload = overflow ? std::string_view() : std::string_view(image_.bytes).substr(at + used, local);
    return !overflow;
  }

  // Reads the page at `start` as a b-tree page; true when its structure
  // holds together.
  bool read(std::size_t start, std::uint32_t number, Page& page) const {
    if (start + ps_ > image_.bytes.size()) return false;
    const std::size_t head = start + (number == 1 ? fmt::kHeaderSize : 0);
    const unsigned char type = *byte(head);
    if (type != fmt::kTableLeaf && type != fmt::kTableInterior && type != fmt::kIndexLeaf &&
        type != fmt::kIndexInterior) {
      return false;
    }
    const std::size_t header_size = is_interior(type) ? 12 : 8;
    const std::size_t cells = be16(byte(head + 3));
    std::size_t content = be16(byte(head + 5));
    if (content == 0) content = 65536;
    const std::size_t array_end = head - start + header_size + 2 * cells;
    if (array_end > content || content > u_) return false;
    const std::size_t page_end = start + u_;
    page = Page{start, number, type, {}, is_interior(type) ? be32(byte(head + 8)) : 0};
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    std::size_t taken = byte(head + 7)[0];  // fragmented bytes
    for (std::size_t i = 0; i < cells; ++i) {
      const std::size_t offset = be16(byte(head + header_size + 2 * i));
      if (offset < content || offset >= u_) return false;
      std::string_view payload;
      std::size_t size = 0;
      const bool whole = cell(type, page_end, start + offset, payload, size);
      if (size == 0 || start + offset + size > page_end) return false;
      (void)whole;
      spans.emplace_back(offset, size);
      taken += size;
      page.cells.push_back(start + offset);
    }
    for (std::size_t block = be16(byte(head + 1)), hops = 0; block != 0; ++hops) {
      if (hops > ps_ / 4 || block < content || block + 4 > u_) return false;
      const std::size_t size = be16(byte(start + block + 2));
      const std::size_t next = be16(byte(start + block));
      if (size < 4 || block + size > u_ || (next != 0 && next < block + size)) return false;
      spans.emplace_back(block, size);
      taken += size;
      block = next;
    }
    std::sort(spans.begin(), spans.end());
    for (std::size_t i = 1; i < spans.size(); ++i) {
      if (spans[i - 1].first + spans[i - 1].second > spans[i].first) return false;
    }
    return taken == u_ - content;
  }

  std::vector<std::uint32_t> children(const Page& page) const {
    std::vector<std::uint32_t> out;
    if (!is_interior(page.type)) return out;
    for (const std::size_t at : page.cells) out.push_back(be32(byte(at)));
    out.push_back(page.right_child);
    return out;
  }

  // The pages of the free list, when the header names it.
  std::set<std::uint32_t> free_list(std::size_t pages) const {
    std::set<std::uint32_t> free;
    if (!image_.header_ok) return free;
    std::uint32_t trunk = be32(byte(fmt::kFreeTrunkOffset));
    while (trunk >= 2 && trunk <= pages && free.insert(trunk).second) {
      const std::size_t start = (trunk - 1) * ps_;
      if (start + 8 > image_.bytes.size()) break;
      const std::uint32_t leaves = be32(byte(start + 4));
      for (std::uint32_t i = 0; i < leaves && i < u_ / 4 - 2; ++i) {
        const std::size_t entry = start + 8 + 4 * std::size_t{i};
        if (entry + 4 > image_.bytes.size()) break;
        free.insert(be32(byte(entry)));
      }
      trunk = be32(byte(start));
    }
    return free;
  }

 private:
  const unsigned char* byte(std::size_t at) const { return fmt::bytes_of(image_.bytes) + at; }

  const Image& image_;
  std::size_t ps_;
  std::size_t u_;
};

// Whether the pages from `root` down are all there and trusted, of the
// kinds `accept` takes, and none of them one of `outside` (the schema's
// page and the description's, which no tree of records can reach); every
// page reached is handed to `visit`.
bool whole_tree(const std::map<std::uint32_t, Page>& trusted, const Pages& pages, std::uint32_t root,
                const std::set<std::uint32_t>& outside, const std::function<bool(unsigned char type)>& accept,
                const std::function<void(const Page&)>& visit) {
  std::set<std::uint32_t> seen;
  std::vector<std::uint32_t> todo{root};
  bool whole = true;
  while (!todo.empty()) {
    const std::uint32_t number = todo.back();
    todo.pop_back();
    if (!seen.insert(number).second) return false;  // a loop
    const auto it = trusted.find(number);
    if (it == trusted.end() || outside.count(number) != 0 || !accept(it->second.type)) {
      whole = false;
      continue;
    }
    visit(it->second);
    for (const std::uint32_t child : pages.children(it->second)) todo.push_back(child);
  }
  return whole;
}

// The fewest records a file of ours can have held, by its header's count of
// pages, when its trees were whole as the engine keeps them (0 when the
// count cannot be read). Besides page 1 (the schema), the one page of the
// description row, the free list and the engine's lock page, every page
// belongs to the records' tree or to their index. Empty, the file has one
// page of each, their roots. Holding R records, the tree has at most R
// leaves (a leaf other than the root holds at least one record: the engine
// frees a page whose last cell goes) and fewer interior pages than leaves
// (an interior page holds at least one divider, so it has two children),
// and the index at most R pages (each holds at least one key, and each key
// is one record's); a record too long for its page takes `overflow` pages
// of its own, keys are too short to. So the two trees have at most
// (3 + overflow) R - 1 pages, and R is at least their pages plus one over
// 3 + overflow. The bound is loose (a full calendar's leaves hold two days
// each, its index hundreds of keys), but true whatever the pages held.
std::size_t fewest_records(const Image& image, const Shape& shape) {
  if (!image.header_ok) return 0;
  const unsigned char* header = fmt::bytes_of(image.bytes);
  const std::size_t ps = image.page_size, u = image.usable;
  std::size_t pages = image.stated_pages;
  if (pages == 0) pages = (image.bytes.size() + ps - 1) / ps;  // at least as many as stand there
  std::size_t others = 2 + be32(header + fmt::kFreeCountOffset);
  if (pages * ps > (std::size_t{1} << 30)) ++others;  // the page of the engine's locks
  if (pages <= others + 2) return 0;
  const std::size_t trees = pages - others;
  const std::size_t payload = record_header(shape).size() + shape.record_length;
  std::size_t overflow = 0;
  if (payload > u - 35) {
    const std::size_t min_local = (u - 12) * 32 / 255 - 23;
    const std::size_t k = min_local + (payload - min_local) % (u - 4);
    const std::size_t local = k <= u - 35 ? k : min_local;
    overflow = (payload - local + u - 5) / (u - 4);
  }
  return (trees + 1 + 2 + overflow) / (3 + overflow);
}

}  // namespace

Findings search(const std::string& file, const std::string& log, const Shape& shape) {
  Findings out;
  const Image image = image_of(file, log);
  out.log_pages = image.log_pages;
  const std::size_t ps = image.page_size;
  const std::size_t present = (image.bytes.size() + ps - 1) / ps;
  if (image.stated_pages > present) out.pages_missing = image.stated_pages - present;
  const Pages pages(image);

  // The pages whose structure holds together, by number. With a readable
  // header the pages stand at their places and the free list is known;
  // without one they are looked for at every byte.
  std::map<std::uint32_t, Page> trusted;
  std::set<std::uint32_t> free;
  if (image.header_ok) {
    free = pages.free_list(present);
    for (std::uint32_t number = 1; number <= present; ++number) {
      Page page;
      if (free.count(number) == 0 && pages.read((number - 1) * ps, number, page)) trusted[number] = page;
    }
  } else {
    for (std::size_t at = 0; at + 8 <= image.bytes.size();) {
      Page page;
      const auto number = static_cast<std::uint32_t>((at + ps - 1) / ps + 1);
      if (number > 1 && pages.read(at, number, page)) {
        trusted[number] = page;
        at += ps;
      } else {
        ++at;
      }
    }
  }

  // The records in the cells of trusted leaves, and their unreadable cells.
  std::unordered_set<std::size_t> live_starts;
  std::map<std::uint32_t, std::size_t> bad_cells;  // page -> cells not readable as a record of ours
  // An index entry names a record by its key and its row id.
  using Entry = std::pair<std::string, std::uint64_t>;
  std::map<std::uint32_t, std::set<Entry>> index_keys;
  std::vector<std::optional<std::uint64_t>> rowids;  // of out.records, where known
  std::set<std::string> named;                       // every key an index entry names
  std::string root_name;
  std::uint32_t records_root = 0, index_root = 0;
  std::set<std::uint32_t> outside{1};  // pages no tree of records reaches
  std::vector<Column> columns;
  for (const auto& [number, page] : trusted) {
    const std::size_t page_end = page.start + image.usable;
    std::size_t good = 0, bad = 0;
    for (const std::size_t at : page.cells) {
      std::string_view payload;
      std::size_t size = 0;
      std::uint64_t rowid = 0;
      const bool whole =
          pages.cell(page.type, page_end, at, payload, size, &rowid) && columns_of(payload, columns);
      if (number == 1 && page.type == fmt::kTableLeaf) {
        // The schema: type, name, table, root page, SQL.
        if (whole && columns.size() == 5 && fmt::is_integer_type(columns[3].type)) {
          const auto root = static_cast<std::uint32_t>(integer_of(columns[3]));
          if (columns[1].bytes == kRecordsTable) records_root = root;
          if (columns[1].bytes == kRecordsIndex) index_root = root;
          if (columns[1].bytes == kDescriptionTable) outside.insert(root);
        }
        continue;
      }
      const bool two_blobs = whole && columns.size() == 2 && fmt::is_blob_type(columns[0].type);
      if (page.type == fmt::kTableLeaf) {
        if (two_blobs && fmt::is_blob_type(columns[1].type)) {
          out.records.push_back(
              {std::string(columns[0].bytes), std::string(columns[1].bytes), SalvagedRecord::Place::Live});
          live_starts.insert(static_cast<std::size_t>(payload.data() - image.bytes.data()));
          rowids.emplace_back(rowid);
          ++good;
        } else {
          ++bad;
        }
      } else if (is_index(page.type) && two_blobs && fmt::is_integer_type(columns[1].type)) {
        const Entry entry{std::string(columns[0].bytes), static_cast<std::uint64_t>(integer_of(columns[1]))};
        index_keys[number].insert(entry);
        named.insert(entry.first);
      }
    }
    // A leaf of another table (the description) holds no record of ours.
    if (page.type == fmt::kTableLeaf && good > 0) bad_cells[number] = bad;
  }

  // Every copy of the record's shape anywhere else.
  const std::string header = record_header(shape);
  const std::size_t whole_length = header.size() + shape.record_length;
  std::vector<std::size_t> starts;  // of the trusted pages, in order
  for (const auto& [number, page] : trusted) starts.push_back(page.start);
  std::sort(starts.begin(), starts.end());
  for (std::size_t at = image.bytes.find(header); at != std::string::npos;
       at = image.bytes.find(header, at + 1)) {
    if (live_starts.count(at) != 0 || at + whole_length > image.bytes.size()) continue;
    const std::string_view key = std::string_view(image.bytes).substr(at + header.size(), shape.key_length);
    // A key that an index entry names is a key of the file, whatever its shape.
    if (shape.key_ok != nullptr && !shape.key_ok(key) && named.count(std::string(key)) == 0) continue;
    SalvagedRecord::Place place = SalvagedRecord::Place::Unconfirmed;
    if (image.header_ok) {
      const auto number = static_cast<std::uint32_t>(at / ps + 1);
      // A record never runs over a page's end.
      if ((at + whole_length - 1) / ps + 1 != number) continue;
      if (free.count(number) != 0 || trusted.count(number) != 0) place = SalvagedRecord::Place::Free;
    } else {
      const auto it = std::upper_bound(starts.begin(), starts.end(), at);
      if (it != starts.begin() && at < *std::prev(it) + ps) place = SalvagedRecord::Place::Free;
    }
    out.records.push_back(
        {std::string(key),
         image.bytes.substr(at + header.size() + shape.key_length, shape.record_length - shape.key_length),
         place});
    rowids.push_back(rowid_before(image.bytes, at, whole_length));
  }

  // What says which records existed: the index, else the records' tree.
  // Only what the search hands out counts as found: a record the engine
  // read but no whole copy of which stands in the bytes (read past the end
  // of a file cut short, as zeros) is not kept, so it is lost.
  std::set<std::string> found;
  for (const SalvagedRecord& record : out.records) found.insert(record.key);
  bool index_whole = false;
  std::set<Entry> listed;
  auto list_keys = [&](const Page& page) {
    const auto it = index_keys.find(page.number);
    if (it != index_keys.end()) listed.insert(it->second.begin(), it->second.end());
  };
  if (index_root != 0) {
    index_whole = whole_tree(trusted, pages, index_root, outside, is_index, list_keys);
  } else if (!image.header_ok || records_root == 0) {
    // No schema to name the index's root: the index pages found must make
    // one whole tree of their own.
    std::set<std::uint32_t> referenced, roots;
    for (const auto& [number, page] : trusted) {
      if (!is_index(page.type)) continue;
      for (const std::uint32_t child : pages.children(page)) referenced.insert(child);
    }
    for (const auto& [number, page] : trusted) {
      if (is_index(page.type) && referenced.count(number) == 0) roots.insert(number);
    }
    if (roots.size() == 1)
      index_whole = whole_tree(trusted, pages, *roots.begin(), outside, is_index, list_keys);
  }
  if (!index_whole) {
    listed.clear();
    for (const auto& [number, keys] : index_keys) listed.insert(keys.begin(), keys.end());
  }
  // An entry whose key was damaged still names its record by its row id:
  // a record found under that row id is not lost. Each record has one
  // entry, so a record found that no entry names, by key or row id, is one
  // whose entry was damaged in both: it stands for one entry that names
  // nothing found. What is left of those entries is lost.
  std::set<std::string> listed_keys;
  std::set<std::uint64_t> listed_rowids, found_rowids;
  for (const auto& [key, rowid] : listed) {
    listed_keys.insert(key);
    listed_rowids.insert(rowid);
  }
  std::set<std::string> unnamed;  // keys of records found that no entry names
  for (std::size_t i = 0; i < out.records.size(); ++i) {
    if (rowids[i]) found_rowids.insert(*rowids[i]);
    const SalvagedRecord& record = out.records[i];
    // A copy in free space was deleted or replaced: it has no entry.
    if (record.place == SalvagedRecord::Place::Free || listed_keys.count(record.key) != 0) continue;
    if (!rowids[i] || listed_rowids.count(*rowids[i]) == 0) unnamed.insert(record.key);
  }
  std::size_t unlisted = 0;
  for (const auto& [key, rowid] : listed)
    unlisted += found.count(key) == 0 && found_rowids.count(rowid) == 0 ? 1 : 0;
  unlisted = unlisted > unnamed.size() ? unlisted - unnamed.size() : 0;

  std::size_t tree_bad = 0;
  bool tree_whole = false;
  if (records_root != 0) {
    tree_whole = whole_tree(
        trusted, pages, records_root, outside,
        [](unsigned char type) { return type == fmt::kTableLeaf || type == fmt::kTableInterior; },
        [&](const Page& page) {
          const auto it = bad_cells.find(page.number);
          if (it != bad_cells.end()) tree_bad += it->second;
          // A leaf of the tree counts its unreadable cells even when none
          // of its cells could be read.
          if (it == bad_cells.end() && page.type == fmt::kTableLeaf) tree_bad += page.cells.size();
        });
  }
  if (!tree_whole) {
    tree_bad = 0;
    for (const auto& [number, bad] : bad_cells) tree_bad += bad;
  }
  if (index_whole) {
    out.lost = unlisted;
  } else if (tree_whole) {
    out.lost = tree_bad;
  } else {
    out.lost = std::max(unlisted, tree_bad);
    // The records the pages must have held, less every key found.
    const std::size_t held = fewest_records(image, shape);
    if (held > found.size()) out.lost = std::max(out.lost, held - found.size());
    out.lost_at_least = true;
    out.lost_unknown = out.lost == 0;
  }
  return out;
}

std::vector<SalvagedRecord> records_in(const std::string& bytes, const Shape& shape) {
  std::vector<SalvagedRecord> out;
  const std::string header = record_header(shape);
  for (std::size_t at = bytes.find(header); at != std::string::npos; at = bytes.find(header, at + 1)) {
    if (at + header.size() + shape.record_length > bytes.size()) break;
    const std::string_view key = std::string_view(bytes).substr(at + header.size(), shape.key_length);
    if (shape.key_ok != nullptr && !shape.key_ok(key)) continue;
    out.push_back({std::string(key), bytes.substr(at + header.size() + shape.key_length,
                                                  shape.record_length - shape.key_length)});
  }
  return out;
}

}  // namespace kivo::store::keyed_search
