// Any bytes as a damaged data file, maybe with a journal or a log beside
// it, checked and then repaired by the engine of daymend and telrep.
//
// An input is
//   byte 0      bit 0: the kind of file (0 the calendar file, 1 the
//               directory file); bits 1-2: what stands beside it (0
//               nothing, 1 a rollback journal, 2 a write-ahead log, 3 a log
//               and its index, the side bytes split in two halves)
//   bytes 1-4   the length of the data file, big-endian (cut to what is left)
//   the rest    the data file's bytes, then the side file's bytes
// Shorter inputs are a data file of their bytes after byte 0. With bit 3
// of byte 0 set, the data file is instead a file of known records made by
// the store (the kind's, by bit 0), damaged by the rest of the input: a
// run of patches, each 3 bytes of offset (big-endian, taken modulo the
// length), 1 byte of length and that many bytes written there; a length
// of 0 cuts the file at the offset.
//
// Each input is written into one scratch folder of the process (emptied
// first), then checked (--check), then repaired, then checked again.
// What must hold, or the target aborts:
// - the check changes no byte in the folder and leaves no file behind, its
//   counts add up, and its status follows its verdict;
// - the check and the repair agree: the check says Sound exactly when the
//   repair neither repairs, nor makes a file, nor sets side files aside;
//   and what the check says it would keep, set aside and lose is what the
//   repair keeps, sets aside and loses;
// - the repair is never refused (the folder is writable and nothing stands
//   in its way), its counts add up (kept + set aside + lost = present),
//   every record the engine reads from a file whose integrity check passes
//   is among them (unless the count of the lost is only a lower bound), and
//   its status is 0 only when nothing was set aside, lost or stood beside
//   the file that was not its own, 3 otherwise;
// - the file in place afterwards (fresh, made anew, or found sound) passes
//   the engine's full integrity check (PRAGMA integrity_check through the
//   sqlite3 C API, read-only), is one of ours of the kind's layout, and
//   holds exactly `kept` records, each well formed by the kind's check and
//   found byte for byte in the data file's bytes or in a side file's. Our
//   store's 8 KiB pages hold a whole day, and the search of damaged bytes
//   takes only whole copies; only a file whose header states pages too
//   small for a record has it read by the engine from a page and its
//   overflow pages, and then the record must be made of at most as many
//   pieces of the input as that cut gives;
// - the records set aside are in the rejects file, one a line, each found
//   in the input by the same rule;
// - the damaged file is kept byte for byte as the kind's bad file, and the
//   journal and log with it (or, when they are not its own, set aside under
//   the bad name's numbered names), byte for byte; when a change was
//   pending and the file's own, the file is kept as that change settled
//   leaves it (settled here in a copy, to compare); a file found sound is
//   left as it was, its side files too; a file made anew in place of an
//   empty one stands alone (what held no change beside it is passed over);
// - a check after the repair finds the file sound;
// - of a file of known records, no more are counted lost than are missing:
//   records whose key is neither in the file in place nor set aside.
//
// KIVO_SALVAGE_SAY=1 salvage_fuzz INPUT shows what the tools said on it;
// KIVO_SALVAGE_FAILED=PATH keeps an input whose property failed at PATH.
// KIVO_SALVAGE_SEEDS=DIR salvage_fuzz writes the seed corpus into DIR
// (files made by the store itself, and damaged copies of them) and exits.
#include <dirent.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "calendar/calendar_file.h"
#include "folder/data_folder.h"
#include "phone/phone_record.h"
#include "repair/repair.h"
#include "store/keyed_file.h"
#include "store/pending_change.h"
#include "tests/support/temp_dir.h"

using namespace kivo;
using repair::FileKind;
using repair::Outcome;
using repair::Verdict;

namespace {

constexpr const char* kSuffixes[] = {"-journal", "-wal", "-shm"};

std::string said_so_far;   // what the tools said on the input, for a failure's report
std::string_view current;  // the input

void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "salvage property failed: %s\n%s", what, said_so_far.c_str());
  // A run whose scratch folder goes with it keeps the input here.
  if (const char* keep = std::getenv("KIVO_SALVAGE_FAILED")) {
    if (std::FILE* f = std::fopen(keep, "wb")) {
      std::fwrite(current.data(), 1, current.size(), f);
      std::fclose(f);
    }
  }
  std::abort();
}

const char* verdict_name(Verdict verdict) {
  switch (verdict) {
    case Verdict::Sound: return "Sound";
    case Verdict::Made: return "Made";
    case Verdict::Repaired: return "Repaired";
    case Verdict::Damaged: return "Damaged";
    case Verdict::Refused: return "Refused";
    case Verdict::Stopped: return "Stopped";
  }
  return "?";
}

// ---- files ---------------------------------------------------------------

using Folder = std::map<std::string, std::string>;  // name -> bytes ("<dir>" for a folder)

std::string slurp(const std::string& path) {
  std::string bytes;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  check(f != nullptr, "a file in the folder cannot be read");
  char buffer[1 << 16];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, got);
  std::fclose(f);
  return bytes;
}

void spit(const std::string& path, const std::string& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  check(f != nullptr, "the scratch file cannot be made");
  check(std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size(), "the scratch file cannot be written");
  check(std::fclose(f) == 0, "the scratch file cannot be closed");
}

Folder snapshot(const std::string& dir) {
  Folder out;
  DIR* d = ::opendir(dir.c_str());
  check(d != nullptr, "the scratch folder cannot be read");
  while (const dirent* entry = ::readdir(d)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat info {};
    const std::string path = dir + "/" + name;
    check(::lstat(path.c_str(), &info) == 0, "a file in the folder vanished");
    out[name] = S_ISREG(info.st_mode) ? slurp(path) : "<dir>";
  }
  ::closedir(d);
  return out;
}

void empty_folder(const std::string& dir) {
  std::error_code error;
  std::vector<std::filesystem::path> inside;
  for (const auto& entry : std::filesystem::directory_iterator(dir, error)) inside.push_back(entry.path());
  for (const auto& path : inside) std::filesystem::remove_all(path, error);
}

void fill_folder(const std::string& dir, const Folder& files) {
  empty_folder(dir);
  for (const auto& [name, bytes] : files) spit(dir + "/" + name, bytes);
}

// Private folders for the whole run, removed when the fuzzer exits.
struct Scratch {
  kivo::testing::TempDir work;      // where the tools run
  kivo::testing::TempDir settling;  // where a pending change is settled to compare
  std::string tmp;                  // where the check makes its private copies
  Scratch() {
    check(work.ok() && settling.ok(), "no scratch folder");
    tmp = work.path().parent_path().string();
  }
};

Scratch& scratch() {
  static Scratch kScratch;
  return kScratch;
}

// The private copies a check makes in the temporary folder are gone after it.
bool no_private_copies_left() {
  DIR* d = ::opendir(scratch().tmp.c_str());
  if (d == nullptr) return true;
  bool none = true;
  while (const dirent* entry = ::readdir(d)) {
    if (std::string_view(entry->d_name).rfind("kivo-read-", 0) == 0) none = false;
  }
  ::closedir(d);
  return none;
}

// ---- the input -----------------------------------------------------------

struct Input {
  const FileKind* kind = nullptr;
  Folder files;  // the data file and what stands beside it
  // The keys of the records of the known file the data file was made from
  // by damage, when it was.
  std::vector<std::string> known_keys;
};

// The file of known records of a kind, and their keys.
struct Known {
  std::string bytes;
  std::vector<std::string> keys;
};
const Known& known_file(const FileKind& kind);

// The known file with the patches of `patches` made in it.
std::string damaged(std::string file, std::string_view patches) {
  for (std::size_t at = 0; at + 4 <= patches.size() && !file.empty();) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(patches.data() + at);
    const std::size_t offset = ((std::size_t{p[0]} << 16) | (std::size_t{p[1]} << 8) | p[2]) % file.size();
    const std::size_t length = p[3];
    at += 4;
    if (length == 0) {
      file.resize(offset);
      continue;
    }
    const std::string_view bytes = patches.substr(at, std::min(length, patches.size() - at));
    at += bytes.size();
    file.replace(offset, std::min(bytes.size(), file.size() - offset), bytes);
  }
  return file;
}

std::uint32_t be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

Input parse(const std::uint8_t* data, std::size_t size) {
  Input in;
  const std::uint8_t flags = size > 0 ? data[0] : 0;
  in.kind = (flags & 1) != 0 ? &repair::phone_kind() : &repair::calendar_kind();
  const std::string name = in.kind->file_name;
  if ((flags & 8) != 0) {
    const Known& known = known_file(*in.kind);
    in.files[name] =
        damaged(known.bytes, std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
    in.known_keys = known.keys;
    return in;
  }
  if (size < 5) {
    in.files[name] =
        std::string(reinterpret_cast<const char*>(data) + (size > 0 ? 1 : 0), size > 0 ? size - 1 : 0);
    return in;
  }
  const std::string rest(reinterpret_cast<const char*>(data) + 5, size - 5);
  const std::size_t length = std::min<std::size_t>(be32(data + 1), rest.size());
  in.files[name] = rest.substr(0, length);
  const std::string side = rest.substr(length);
  switch ((flags >> 1) & 3) {
    case 1: in.files[name + "-journal"] = side; break;
    case 2: in.files[name + "-wal"] = side; break;
    case 3:
      in.files[name + "-wal"] = side.substr(0, side.size() / 2);
      in.files[name + "-shm"] = side.substr(side.size() / 2);
      break;
    default: break;
  }
  return in;
}

bool whole_in_input(const Input& in, std::string_view bytes) {
  for (const auto& [name, file] : in.files) {
    // One call, where a find() compares at every place its first byte matches.
    if (::memmem(file.data(), file.size(), bytes.data(), bytes.size()) != nullptr) return true;
  }
  return false;
}

// The smallest usable page size that the headers of the input's file and
// log state (0 when neither states one): the engine reads a record longer
// than a page allows from the page and overflow pages, which need not
// follow each other in the file.
std::size_t stated_usable(const Input& in) {
  std::size_t least = 0;
  auto take = [&](std::size_t page, std::size_t reserved) {
    if (page < 512 || page > 65536 || (page & (page - 1)) != 0 || reserved >= page / 2) return;
    if (least == 0 || page - reserved < least) least = page - reserved;
  };
  const std::string& data = in.files.at(in.kind->file_name);
  if (data.size() >= 100 && data.compare(0, 16, std::string("SQLite format 3\0", 16)) == 0) {
    const auto* p = reinterpret_cast<const unsigned char*>(data.data());
    const std::size_t field = (std::size_t{p[16]} << 8) | p[17];
    take(field == 1 ? 65536 : field, p[20]);
  }
  const auto log = in.files.find(std::string(in.kind->file_name) + "-wal");
  if (log != in.files.end() && log->second.size() >= 32) {
    take(be32(reinterpret_cast<const std::uint8_t*>(log->second.data()) + 8), 0);
  }
  return least;
}

// Whether `bytes`, a record found in the file, stand in the input: whole
// in one of its files, or, when the stated page size cannot hold a record
// that long on one page (a leaf keeps at most the usable size less 35
// bytes), in as few pieces as a page and its overflow pages would cut it
// into: one, and one more for each overflow page of usable size less 4.
// The pieces are taken longest first, which never takes more of them than
// any other cut.
bool in_input(const Input& in, std::string_view bytes) {
  if (whole_in_input(in, bytes)) return true;
  const std::size_t usable = stated_usable(in);
  if (usable == 0 || bytes.size() + 9 <= usable - 35) return false;
  const std::size_t most = 1 + (bytes.size() + usable - 5) / (usable - 4);
  std::size_t pieces = 0;
  for (std::size_t at = 0; at < bytes.size(); ++pieces) {
    // A shorter prefix of a piece in the input is in it too: the longest
    // one is found by halving.
    std::size_t low = 0, high = bytes.size() - at;
    while (low < high) {
      const std::size_t mid = (low + high + 1) / 2;
      if (whole_in_input(in, bytes.substr(at, mid))) {
        low = mid;
      } else {
        high = mid - 1;
      }
    }
    if (low == 0) return false;
    at += low;
  }
  return pieces <= most;
}

// ---- the runs ------------------------------------------------------------

Outcome run(const FileKind& kind, const std::string& dir, bool check_only) {
  repair::Options options;
  options.check_only = check_only;
  options.dir = dir;
  std::ostringstream out;
  const Outcome outcome = repair::mend(kind, options, out);
  said_so_far += std::string(check_only ? "--check" : "repair") + " -> " + verdict_name(outcome.verdict) +
                 " " + std::to_string(outcome.exit_status) + "\n" + out.str();
  return outcome;
}

// Nothing was set aside or lost, as far as the file tells.
bool clean(const repair::Counts& counts) {
  return counts.set_aside == 0 && counts.lost == 0 && !counts.lost_at_least && !counts.lost_unknown;
}

void counts_add_up(const repair::Counts& counts) {
  check(counts.kept + counts.set_aside + counts.lost == counts.present, "kept + set aside + lost != present");
  check(!counts.lost_unknown || (counts.lost == 0 && counts.lost_at_least),
        "an unknown loss is not 'at least 0'");
}

// The file's records, after it passed the engine's integrity check and was
// found to be one of ours of the kind's layout.
std::vector<std::string> records_of_sound_file(const FileKind& kind, const std::string& path) {
  sqlite3* db = nullptr;
  const std::string uri = "file:" + path + "?immutable=1";
  check(sqlite3_open_v2(uri.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) == SQLITE_OK,
        "the file in place does not open");
  auto rows = [&](const char* sql, auto each) {
    sqlite3_stmt* stmt = nullptr;
    check(sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK, "a query of the file in place fails");
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) each(stmt);
    check(rc == SQLITE_DONE, "a read of the file in place stops");
    sqlite3_finalize(stmt);
  };
  auto blob = [](sqlite3_stmt* stmt, int column) {
    const void* data = sqlite3_column_blob(stmt, column);
    return std::string(static_cast<const char*>(data),
                       data != nullptr ? sqlite3_column_bytes(stmt, column) : 0);
  };
  std::vector<std::string> verdicts;
  rows("PRAGMA integrity_check", [&](sqlite3_stmt* stmt) { verdicts.push_back(blob(stmt, 0)); });
  check(verdicts == std::vector<std::string>{"ok"}, "the file in place fails the integrity check");
  int metas = 0;
  rows("SELECT magic, format, record_length, key_length FROM kivo_meta", [&](sqlite3_stmt* stmt) {
    ++metas;
    check(blob(stmt, 0) == "KIVO keyed records" && sqlite3_column_int(stmt, 1) == 1 &&
              static_cast<std::size_t>(sqlite3_column_int(stmt, 2)) == kind.record_length &&
              static_cast<std::size_t>(sqlite3_column_int(stmt, 3)) == kind.key_length,
          "the file in place is not of the kind's layout");
  });
  check(metas == 1, "the file in place has not one description");
  std::vector<std::string> records;
  rows("SELECT k, r FROM records", [&](sqlite3_stmt* stmt) {
    const std::string key = blob(stmt, 0);
    check(key.size() == kind.key_length, "a record in place has a key of the wrong length");
    records.push_back(key + blob(stmt, 1));
  });
  sqlite3_close(db);
  return records;
}

std::optional<std::string> unescaped(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    if (i + 1 < text.size() && text[i + 1] == '\\') {
      out += '\\';
      ++i;
      continue;
    }
    if (i + 3 >= text.size() || text[i + 1] != 'x') return std::nullopt;
    const std::string hex(text.substr(i + 2, 2));
    if (!std::isxdigit(static_cast<unsigned char>(hex[0])) ||
        !std::isxdigit(static_cast<unsigned char>(hex[1])))
      return std::nullopt;
    out += static_cast<char>(std::stoi(hex, nullptr, 16));
    i += 3;
  }
  return out;
}

// The lines of the rejects file that hold records; each ends in " | " and
// the record escaped, which must stand in the input.
std::size_t rejected_records(const Input& in, const std::string& text) {
  std::size_t count = 0;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == '#') continue;
    ++count;
    bool found = false;
    for (std::size_t bar = line.find(" | "); !found && bar != std::string::npos;
         bar = line.find(" | ", bar + 1)) {
      const std::optional<std::string> record = unescaped(std::string_view(line).substr(bar + 3));
      found = record && !record->empty() && in_input(in, *record);
    }
    check(found, "a record set aside is not in the input");
  }
  return count;
}

// How many keys the engine reads from the file at `path` (alone), when its
// integrity check passes: then it hands out no rows made of broken pages,
// and each one is a record that the repair keeps, sets aside or counts as
// lost. Nothing when the check fails or there is no records table.
std::optional<std::size_t> keys_the_engine_reads(const std::string& path) {
  sqlite3* db = nullptr;
  const std::string uri = "file:" + path + "?immutable=1";
  std::optional<std::size_t> out;
  if (sqlite3_open_v2(uri.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) == SQLITE_OK) {
    sqlite3_stmt* stmt = nullptr;
    bool whole = false;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW) {
      const unsigned char* text = sqlite3_column_text(stmt, 0);
      whole = text != nullptr && std::string_view(reinterpret_cast<const char*>(text)) == "ok" &&
              sqlite3_step(stmt) == SQLITE_DONE;
    }
    sqlite3_finalize(stmt);
    stmt = nullptr;
    if (whole &&
        sqlite3_prepare_v2(db, "SELECT count(DISTINCT k) FROM records", -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW) {
      out = static_cast<std::size_t>(sqlite3_column_int64(stmt, 0));
    }
    sqlite3_finalize(stmt);
  }
  sqlite3_close(db);
  return out;
}

// The folder as the repair examines it: with a change pending beside the
// file that is its own, as settling it leaves it; and the keys the engine
// reads from the file then.
Folder settled(const Input& in, std::optional<std::size_t>& keys) {
  const std::string dir = scratch().settling.path().string();
  fill_folder(dir, in.files);
  const std::string data = dir + "/" + in.kind->file_name;
  if (const store::PendingChange pending = store::pending_change(data);
      pending.waiting && pending.owner != store::SideFilesOwner::Stranger) {
    store::settle_pending_change(data);
  }
  Folder out = snapshot(dir);
  keys = keys_the_engine_reads(data);
  empty_folder(dir);
  return out;
}

// ---- the seeds -----------------------------------------------------------

namespace seeds {

std::string encoded(std::uint8_t flags, const std::string& data, const std::string& side = "") {
  std::string out(1, static_cast<char>(flags));
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((data.size() >> shift) & 0xFF);
  return out + data + side;
}

std::string day(const std::string& key) {
  std::string text(calendar::kDayTextLength, ' ');
  const std::string line = "09:00   A- day " + key;
  text.replace(32 * 40, line.size(), line);
  return key + text;
}

std::string entry(const std::string& locater, const std::string& name) {
  return phone::PhoneRecord::make(locater, name, "555-0100", "").bytes();
}

// A file of ours holding `records`, made by the store as a repair makes one.
std::string made(const FileKind& kind, const std::vector<std::string>& records) {
  const std::string path = scratch().settling.file("made");
  ::unlink(path.c_str());
  store::KeyedFile file(path, kind.record_length, kind.key_length);
  check(file.open(store::OpenMode::Output).ok(), "seed: cannot make a file");
  for (const std::string& record : records) check(file.write(record).ok(), "seed: cannot write a record");
  check(file.close().ok(), "seed: cannot close a file");
  std::string bytes = slurp(path);
  ::unlink(path.c_str());
  return bytes;
}

std::vector<std::string> days(std::initializer_list<const char*> keys) {
  std::vector<std::string> out;
  for (const char* key : keys) out.push_back(day(key));
  return out;
}

std::vector<std::string> entries() {
  return {entry("BOB", "BOB JONES"), entry("ANN", "ANN SMITHSON"), entry("ACME", "ACME TOOLS"),
          entry("JD", "JOHN DOE"), entry("MUE", "M\x81LLER")};
}

void run_sql(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  check(sqlite3_open(path.c_str(), &db) == SQLITE_OK, "seed: cannot open");
  check(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK, "seed: SQL failed");
  sqlite3_close(db);
}

// `bytes` changed by SQL the store would never run.
std::string with_sql(const std::string& bytes, const std::string& sql) {
  const std::string path = scratch().settling.file("sql");
  spit(path, bytes);
  run_sql(path, sql);
  std::string out = slurp(path);
  ::unlink(path.c_str());
  return out;
}

int user_version(sqlite3* db) {
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &stmt, nullptr);
  check(sqlite3_step(stmt) == SQLITE_ROW, "seed: no user version");
  const int version = sqlite3_column_int(stmt, 0);
  sqlite3_finalize(stmt);
  return version;
}

// A group of changes broken off with its journal written and some of its
// pages in the file, as a crash leaves it: taken while the change is open.
std::pair<std::string, std::string> hot_journal(const std::string& bytes,
                                                const std::vector<std::string>& added,
                                                std::size_t key_length) {
  const std::string path = scratch().settling.file("hot");
  spit(path, bytes);
  sqlite3* db = nullptr;
  check(sqlite3_open(path.c_str(), &db) == SQLITE_OK, "seed: cannot open");
  const int version = user_version(db);
  // A page of cache: the change spills into the file before its commit.
  const std::string begin =
      "PRAGMA journal_mode=DELETE; PRAGMA cache_size=1; BEGIN IMMEDIATE;"
      " PRAGMA user_version=" +
      std::to_string(version + 1);
  check(sqlite3_exec(db, begin.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK, "seed: cannot begin");
  for (const std::string& record : added) {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO records(k, r) VALUES(?1, ?2)", -1, &stmt, nullptr);
    sqlite3_bind_blob(stmt, 1, record.data(), static_cast<int>(key_length), SQLITE_TRANSIENT);
    sqlite3_bind_blob(stmt, 2, record.data() + key_length, static_cast<int>(record.size() - key_length),
                      SQLITE_TRANSIENT);
    check(sqlite3_step(stmt) == SQLITE_DONE, "seed: cannot insert");
    sqlite3_finalize(stmt);
  }
  std::pair<std::string, std::string> out{slurp(path), slurp(path + "-journal")};
  sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  ::unlink(path.c_str());
  check(out.first != bytes && out.second.size() > 512, "seed: the change did not reach the file");
  return out;
}

// A record stored by the program in its log, taken before the close that
// would write the log into the file: as a crash leaves it.
std::pair<std::string, std::string> committed_log(const FileKind& kind, const std::string& bytes,
                                                  const std::string& record) {
  const std::string path = scratch().settling.file("logged");
  spit(path, bytes);
  std::pair<std::string, std::string> out;
  {
    store::KeyedFile file(path, kind.record_length, kind.key_length);
    check(file.open(store::OpenMode::Update).ok(), "seed: cannot open for update");
    check(file.write(record).ok(), "seed: cannot store");
    out = {slurp(path), slurp(path + "-wal")};
    check(file.close().ok(), "seed: cannot close");
  }
  ::unlink(path.c_str());
  return out;
}

std::string flipped(std::string bytes, std::size_t at, std::size_t count) {
  for (std::size_t i = 0; i < count && at + i < bytes.size(); ++i)
    bytes[at + i] = static_cast<char>(~bytes[at + i]);
  return bytes;
}

std::string zeroed(std::string bytes, std::size_t at, std::size_t count) {
  bytes.replace(at, count, std::string(count, '\0'));
  return bytes;
}

void write_all(const std::string& dir) {
  constexpr std::uint8_t kCalendar = 0, kPhone = 1, kJournal = 2, kLog = 4;
  constexpr std::size_t kPage = 8192;
  const FileKind& cal = repair::calendar_kind();
  const FileKind& tel = repair::phone_kind();
  const std::string two = made(cal, days({"930101", "930102"}));
  const std::string three = made(cal, days({"930101", "930102", "930103"}));
  const std::string phones = made(tel, entries());
  std::map<std::string, std::string> out;
  out["calendar-sound-2"] = encoded(kCalendar, two);
  out["calendar-sound-3"] = encoded(kCalendar, three);
  out["calendar-empty"] = encoded(kCalendar, made(cal, {}));
  out["calendar-zero-bytes"] = encoded(kCalendar, "");
  // Three days: page 3 the root of the records' tree, over two leaves.
  for (std::size_t page = 1; page * kPage < three.size(); ++page) {
    out["calendar-page-" + std::to_string(page + 1) + "-type-flipped"] =
        encoded(kCalendar, flipped(three, page * kPage, 1));
  }
  out["calendar-cell-pointer-flipped"] = encoded(kCalendar, flipped(three, 4 * kPage + 8, 2));
  out["calendar-cells-zeroed"] = encoded(kCalendar, zeroed(three, 5 * kPage - 4000, 4000));
  out["calendar-first-page-zeroed"] = encoded(kCalendar, zeroed(three, 0, kPage));
  out["calendar-header-cut-off"] = encoded(kCalendar, three.substr(100));
  out["calendar-cut-in-a-page"] = encoded(kCalendar, three.substr(0, three.size() - kPage / 2));
  out["calendar-cut-in-the-header"] = encoded(kCalendar, three.substr(0, 50));
  out["calendar-bad-keys"] = encoded(kCalendar, made(cal, days({"930101", "931301", "9A0101"})));
  out["calendar-wrong-length"] = encoded(
      kCalendar, with_sql(two, "UPDATE records SET r = substr(r, 1, 100) WHERE k = CAST('930102' AS BLOB)"));
  const auto [hot, journal] = hot_journal(two, days({"930201", "930202", "930203"}), cal.key_length);
  out["calendar-hot-journal"] = encoded(kCalendar | kJournal, hot, journal);
  const auto [logged, log] = committed_log(cal, two, day("940101"));
  out["calendar-committed-log"] = encoded(kCalendar | kLog, logged, log);
  // A page the log holds no copy of, damaged: the log cannot be played in.
  std::set<std::size_t> in_log;
  for (std::size_t at = 32; at + 24 <= log.size(); at += 24 + kPage) {
    in_log.insert(be32(reinterpret_cast<const std::uint8_t*>(log.data()) + at));
  }
  std::size_t untouched = 2;
  while (in_log.count(untouched) != 0) ++untouched;
  out["calendar-committed-log-damaged-file"] =
      encoded(kCalendar | kLog, flipped(logged, (untouched - 1) * kPage, 1), log);
  // The log beside another file: its identity differs.
  out["calendar-another-files-log"] = encoded(kCalendar | kLog, three, log);
  out["calendar-log-file-gone"] = encoded(kCalendar | kLog, "", log);
  out["calendar-journal-of-another-file"] = encoded(kCalendar | kJournal, three, journal);
  // Ours, but with pages of 1 KiB: a day spills onto overflow pages, and
  // one day's key is bad, so the repair takes the days the engine reads.
  // The good day's text is no run of one byte, so its pieces are its own.
  std::string text_hex;
  for (std::size_t i = 0; i < calendar::kDayTextLength; ++i) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    const auto byte = static_cast<unsigned char>(0x20 + (i * 7 + i / 95) % 95);
    text_hex += kHex[byte >> 4];
    text_hex += kHex[byte & 15];
  }
  out["calendar-small-pages"] = encoded(
      kCalendar,
      with_sql(
          "",
          "PRAGMA page_size=1024; PRAGMA application_id=1263097423; PRAGMA user_version=305397760;"
          " CREATE TABLE kivo_meta(magic TEXT NOT NULL, format INTEGER NOT NULL, record_length INTEGER NOT"
          " NULL, key_length INTEGER NOT NULL);"
          " INSERT INTO kivo_meta VALUES('KIVO keyed records', 1, 3846, 6);"
          " CREATE TABLE records(k BLOB PRIMARY KEY NOT NULL, r BLOB NOT NULL);"
          " INSERT INTO records VALUES(CAST('930101' AS BLOB), X'" +
              text_hex +
              "');"
              " INSERT INTO records VALUES(CAST('931301' AS BLOB), CAST(printf('%3840s', 'x') AS BLOB));"));
  out["calendar-directory-in-its-place"] = encoded(kCalendar, phones);

  out["directory-sound"] = encoded(kPhone, phones);
  out["directory-bad-keys"] = encoded(
      kPhone,
      made(tel, {entry("SMITH", "JOHN SMITHSON"), "SMITHJANE DOE  JOHN DOE" + std::string(22 + 45, ' '),
                 "SMITH          " + std::string(75, ' ')}));
  out["directory-records-page-type-flipped"] = encoded(kPhone, flipped(phones, 2 * kPage, 1));
  out["directory-cells-zeroed"] = encoded(kPhone, zeroed(phones, 3 * kPage - 200, 200));
  const auto [phone_logged, phone_log] = committed_log(tel, phones, entry("ONLY", "ONLY IN LOG"));
  out["directory-committed-log"] = encoded(kPhone | kLog, phone_logged, phone_log);
  out["directory-calendar-in-its-place"] = encoded(kPhone, two);
  // The known files, damaged: a patch is 3 bytes of offset, 1 of length
  // and the bytes (a length of 0 cuts the file there).
  constexpr std::uint8_t kKnown = 8;
  auto patch = [](std::size_t offset, const std::string& bytes) {
    std::string out;
    for (int shift = 16; shift >= 0; shift -= 8) out += static_cast<char>((offset >> shift) & 0xFF);
    return out + static_cast<char>(bytes.size()) + bytes;
  };
  out["known-calendar"] = std::string(1, static_cast<char>(kKnown | kCalendar));
  out["known-calendar-leaf-type-flipped"] =
      std::string(1, static_cast<char>(kKnown | kCalendar)) + patch(4 * kPage, "\xF2");
  // The index's keys stand at the end of its page, page 4.
  out["known-calendar-index-key-damaged"] =
      std::string(1, static_cast<char>(kKnown | kCalendar)) + patch(4 * kPage - 30, "ZZ");
  out["known-calendar-cut"] = std::string(1, static_cast<char>(kKnown | kCalendar)) + patch(6 * kPage, "");
  out["known-directory"] = std::string(1, static_cast<char>(kKnown | kPhone));
  out["known-directory-page-4-end-damaged"] =
      std::string(1, static_cast<char>(kKnown | kPhone)) + patch(4 * kPage - 40, "ZZZZ");
  for (const auto& [name, bytes] : out) spit(dir + "/" + name, bytes);
}

}  // namespace seeds

// A calendar of 16 days (one of them with a key that is no date, set aside
// by a repair) on 8 leaves under a root, and a directory of 200 entries
// (one whose key does not match its name) on a few leaves.
const Known& known_file(const FileKind& kind) {
  static std::map<const FileKind*, Known> made;
  const auto it = made.find(&kind);
  if (it != made.end()) return it->second;
  std::vector<std::string> records;
  if (&kind == &repair::calendar_kind()) {
    for (int d = 1; d <= 15; ++d)
      records.push_back(seeds::day("9301" + std::string(d < 10 ? "0" : "") + std::to_string(d)));
    records.push_back(seeds::day("931301"));
  } else {
    for (int n = 100; n < 299; ++n)
      records.push_back(seeds::entry("L" + std::to_string(n), "PERSON " + std::to_string(n)));
    records.push_back("SMITHJANE DOE  JOHN DOE" + std::string(22 + 45, ' '));
  }
  Known known;
  known.bytes = seeds::made(kind, records);
  for (const std::string& record : records) known.keys.push_back(record.substr(0, kind.key_length));
  return made.emplace(&kind, std::move(known)).first->second;
}

// Whether the damage changed the header's count of pages or of free pages
// (bytes 28 to 31 and 36 to 39 of the file) from the known file's.
bool counts_changed(const Input& in) {
  const std::string& now = in.files.at(in.kind->file_name);
  const std::string& was = known_file(*in.kind).bytes;
  for (const std::size_t at : {std::size_t{28}, std::size_t{36}}) {
    if (now.size() < at + 4 || now.compare(at, 4, was, at, 4) != 0) return true;
  }
  return false;
}

// How many of the known records neither stand in the file in place (by
// key) nor were set aside.
std::size_t known_missing(const Input& in, const std::vector<std::string>& kept, const std::string& rejects) {
  std::set<std::string> found;
  const std::size_t key_length = in.kind->key_length;
  for (const std::string& record : kept) found.insert(record.substr(0, key_length));
  std::size_t missing = 0;
  for (const std::string& key : in.known_keys) {
    // The known keys are printable ASCII: a line of the rejects file opens
    // with the key as it is.
    const bool set_aside =
        rejects.rfind("[" + key + "]", 0) == 0 || rejects.find("\n[" + key + "]") != std::string::npos;
    if (found.count(key) == 0 && !set_aside) ++missing;
  }
  return missing;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (const char* dir = std::getenv("KIVO_SALVAGE_SEEDS")) {
    seeds::write_all(dir);
    std::exit(0);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  said_so_far.clear();
  current = std::string_view(reinterpret_cast<const char*>(data), size);
  const Input in = parse(data, size);
  const FileKind& kind = *in.kind;
  const std::string dir = scratch().work.path().string();
  const std::string name = kind.file_name, bad = kind.bad_name;
  fill_folder(dir, in.files);
  const Folder before = snapshot(dir);

  // The check changes nothing.
  const Outcome checked = run(kind, dir, true);
  check(snapshot(dir) == before, "the check changed the folder");
  check(no_private_copies_left(), "the check left its private copy behind");
  check(checked.verdict == Verdict::Sound || checked.verdict == Verdict::Damaged,
        "the check neither sound nor damaged");
  check(checked.exit_status == (checked.verdict == Verdict::Sound ? 0 : 3), "the check's status");
  counts_add_up(checked.counts);
  check(checked.verdict != Verdict::Sound || clean(checked.counts),
        "a sound file with records set aside or lost");

  std::optional<std::size_t> engine_keys;
  const Folder examined = settled(in, engine_keys);
  const Outcome repaired = run(kind, dir, false);
  const Folder after = snapshot(dir);
  check(no_private_copies_left(), "the repair left a private copy behind");
  check(repaired.verdict == Verdict::Sound || repaired.verdict == Verdict::Made ||
            repaired.verdict == Verdict::Repaired,
        "the repair was refused or stopped");
  counts_add_up(repaired.counts);
  check(!engine_keys || repaired.counts.lost_at_least || *engine_keys <= repaired.counts.present,
        "a record the engine reads is neither kept, nor set aside, nor counted as lost");
  const bool strangers_aside = after.count(bad + "-1-journal") + after.count(bad + "-1-wal") > 0;
  check(repaired.exit_status == 0 || repaired.exit_status == 3, "the repair's status is neither 0 nor 3");
  check(repaired.exit_status != 0 || (clean(repaired.counts) && !strangers_aside),
        "status 0 with records set aside or lost, or side files set aside");
  check(repaired.verdict != Verdict::Sound || clean(repaired.counts),
        "a sound verdict with records set aside or lost");

  // The check said what the repair does.
  const bool did_something = repaired.verdict != Verdict::Sound || strangers_aside;
  check((checked.verdict == Verdict::Damaged) == did_something, "the check and the repair disagree");
  check(checked.counts == repaired.counts, "the check's counts are not the repair's");

  // Every journal and log that stood beside the file as examined is kept
  // whole: beside the file, with the damaged file, or set aside.
  for (const char* suffix : {"-journal", "-wal"}) {
    const std::string origin = name + suffix;
    // Set aside before any settling: as they came.
    const auto aside = after.find(bad + "-1" + suffix);
    if (aside != after.end()) {
      check(in.files.count(origin) != 0 && aside->second == in.files.at(origin),
            "a side file set aside is not the one that stood there");
      continue;
    }
    const auto was = examined.find(origin);
    if (was == examined.end()) continue;
    const auto here = after.find(origin);
    const auto kept = after.find(bad + suffix);
    if (repaired.verdict == Verdict::Repaired) {
      check(here == after.end(), "a side file of the damaged file stays beside the fresh one");
      check(kept != after.end() && kept->second == was->second,
            "a side file did not go with the damaged file");
    } else if (repaired.verdict == Verdict::Made) {
      // Beside an empty file a journal or log is another file's and set
      // aside (above) when it holds a change; one that holds none (a
      // journal whose header is zeros, an empty log) is passed over by the
      // engine, and the file made anew stands alone.
      check(here == after.end(), "a side file stays beside a file made anew");
    } else {
      check(here != after.end() && here->second == was->second, "a side file beside a sound file changed");
    }
  }
  // Nothing else stands in the folder but the files of the repair.
  for (const auto& [file, bytes] : after) {
    bool known = file == name || file == bad || file == kind.reject_name;
    for (const char* suffix : kSuffixes) {
      known = known || file == name + suffix || file == bad + suffix || file == bad + "-1" + suffix;
    }
    check(known, "the repair left a file of another name in the folder");
  }

  const auto data_now = after.find(name);
  check(data_now != after.end(), "no data file after the repair");
  if (repaired.verdict == Verdict::Sound) {
    check(data_now->second == examined.at(name), "a sound file was changed");
    check(after.count(bad) == 0 && after.count(kind.reject_name) == 0, "a sound file was kept as damaged");
  }
  if (repaired.verdict == Verdict::Repaired) {
    check(after.count(bad) != 0 && after.at(bad) == examined.at(name),
          "the damaged file is not kept byte for byte");
  }
  if (repaired.verdict == Verdict::Made) {
    check(after.count(bad) == 0, "a file made anew kept a damaged file");
    check(repaired.counts == repair::Counts{}, "a file made anew counts records");
  }
  // The file in place, fresh or found sound, holds the records kept.
  const std::vector<std::string> records = records_of_sound_file(kind, dir + "/" + name);
  check(records.size() == repaired.counts.kept, "the file in place does not hold the records kept");
  for (const std::string& record : records) {
    check(record.size() == kind.record_length, "a record kept is of the wrong length");
    check(kind.check(record).ok(), "a record kept is not well formed");
    check(in_input(in, record), "a record kept is not in the input");
  }
  const auto rejects = after.find(kind.reject_name);
  const std::size_t set_aside = rejects == after.end() ? 0 : rejected_records(in, rejects->second);
  check(set_aside == repaired.counts.set_aside, "the rejects file does not hold the records set aside");
  // A lower bound on what pages that are gone held rests on the header's
  // count of pages and of free pages: when the damage changed those, the
  // bytes themselves overstate what there was, and nothing left can tell.
  if (!in.known_keys.empty() && !(repaired.counts.lost_at_least && counts_changed(in))) {
    check(repaired.counts.lost <= known_missing(in, records, rejects == after.end() ? "" : rejects->second),
          "more records counted lost than are missing");
  }

  // Repaired, the file is sound.
  const Outcome again = run(kind, dir, true);
  check(again.verdict == Verdict::Sound && again.exit_status == 0, "the repaired file is not sound");
  check(no_private_copies_left(), "the check left its private copy behind");
  if (std::getenv("KIVO_SALVAGE_SAY") != nullptr) std::fputs(said_so_far.c_str(), stderr);
  return 0;
}
