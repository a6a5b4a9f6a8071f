// The one check of a keyed data file; see keyed_file_check.h.
#include "store/keyed_file_check.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <sstream>

#include "base/result.h"
#include "store/keyed_file_engine.h"
#include "store/keyed_file_format.h"
#include "store/side_files.h"
#include "text/counted.h"

namespace kivo::store {

namespace fmt = keyed_format;

namespace {

// What is wrong with a file of `size` bytes under `header`, in words; ""
// when its length fits what the header states.
std::string size_problem(const unsigned char* header, off_t size) {
  const std::size_t page = fmt::stated_page_size(header);
  if (page == 0) return "";  // the engine refuses the header itself
  const auto bytes = static_cast<std::uint64_t>(size);
  const std::string pages =
      text::counted(bytes / page, "page", "pages") + " of " + std::to_string(page) + " bytes";
  if (bytes % page != 0) {
    return "the file ends inside a page: it holds " + pages + " and " +
           text::counted(bytes % page, "byte", "bytes") + " more";
  }
  if (fmt::be32(header + fmt::kValidForOffset) != fmt::be32(header + fmt::kChangeCounterOffset)) return "";
  const std::uint64_t stated = fmt::be32(header + fmt::kPageCountOffset);
  if (bytes / page == stated) return "";
  return "the file holds " + pages + " where its header states " + std::to_string(stated);
}

}  // namespace

KeyedFileCheck check_keyed_file(const std::string& path, std::size_t record_length, std::size_t key_length) {
  KeyedFileCheck out;
  out.side_files = side_files_owner(path);
  if (out.side_files == SideFilesOwner::Stranger) out.why_strangers = why_strangers(path);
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
  const fmt::FileBytes header = fmt::read_file(path, fmt::kHeaderSize);
  if (header.error != 0) {
    out.shape = KeyedFileShape::Unreadable;
    out.detail = std::strerror(header.error);
    return out;
  }
  if (!fmt::is_our_header(header.bytes)) {
    out.shape =
        fmt::is_database_header(header.bytes) ? KeyedFileShape::ForeignDatabase : KeyedFileShape::NotDatabase;
    return out;
  }
  out.shape = KeyedFileShape::Ours;
  const SideFiles beside = side_files_of(path);
  if (beside.change_to_take_back && out.side_files != SideFilesOwner::Stranger) {
    out.journal_to_roll_back = true;
    return out;
  }
  // The engine reads the bytes past the end of a file cut short as zeros,
  // and its integrity check passes such a file; a file of ours is whole
  // pages, as many as its header states while that count is valid. A log
  // of the file's own may hold what is missing.
  if (!beside.committed_in_log || out.side_files == SideFilesOwner::Stranger) {
    if (const std::string cut = size_problem(fmt::bytes_of(header.bytes), info.st_size); !cut.empty())
      out.problems.push_back(cut);
  }
  // Side files that are not the file's own are never read with it.
  engine::Connection db;
  const bool alone = out.side_files == SideFilesOwner::Stranger;
  const std::string name = alone ? "file:" + path + "?immutable=1" : path;
  if (db.open(name, SQLITE_OPEN_READONLY | (alone ? SQLITE_OPEN_URI : 0)) != SQLITE_OK) {
    out.problems.push_back("the database cannot be opened: " + db.message());
    return out;
  }
  // Done when every row was read, else the engine's words.
  auto read_of = [&](int rc) {
    return rc == SQLITE_DONE ? base::Result<>::done() : base::Result<>::failed(db.message());
  };
  bool described = false;
  base::Result<> read = read_of(db.each_row(
      "SELECT magic, format, record_length, key_length FROM kivo_meta", [&](const engine::Statement& row) {
        if (described || row.column_bytes(0) != fmt::kMagic || row.column_int(1) != fmt::kFormat) return;
        described = true;
        out.record_length = static_cast<std::size_t>(row.column_int(2));
        out.key_length = static_cast<std::size_t>(row.column_int(3));
      }));
  if (!read || !described) {
    out.problems.push_back("its description cannot be read" + (read ? "" : ": " + read.reason()));
  } else if (out.record_length != record_length || out.key_length != key_length) {
    out.shape = KeyedFileShape::OtherLayout;
  }
  if (check_structure(db, 10, out.problems) != SQLITE_DONE)
    out.problems.push_back("integrity check: " + db.message());
  return out;
}

int check_structure(engine::Connection& db, int most, std::vector<std::string>& problems) {
  const std::string sql = "PRAGMA integrity_check(" + std::to_string(most) + ")";
  return db.each_row(sql.c_str(), [&](const engine::Statement& row) {
    // A message may run over several lines, and names the schema first.
    std::istringstream message{std::string(row.column_bytes(0))};
    for (std::string line; std::getline(message, line);) {
      if (line != "ok" && line != "*** in database main ***") problems.push_back("integrity check: " + line);
    }
  });
}

}  // namespace kivo::store
