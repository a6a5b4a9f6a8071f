// The policy for the files beside a keyed file; see side_files.h.
#include "store/side_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/durable_file.h"
#include "store/keyed_file_engine.h"
#include "store/keyed_file_format.h"

namespace kivo::store {

namespace fmt = keyed_format;

namespace {

// The engine reads a journal's first bytes to tell a journal with a change
// in it from one whose header was never written.
constexpr std::size_t kJournalMagicLength = 8;

// Reads no more than the first 8 bytes. A journal of 5 bytes, or one whose first 8 are all zero,
// holds nothing to take back; one nonzero byte among them is enough to count as a change.
bool journal_holds_change(const std::string& journal) {
  const fmt::FileBytes read = fmt::read_file(journal, kJournalMagicLength);
  // One that cannot be read cannot be taken back either: it must stay.
  if (read.error != 0 || !read.regular) return true;
  if (read.bytes.size() < kJournalMagicLength) return false;
  return std::any_of(read.bytes.begin(), read.bytes.end(), [](char c) { return c != 0; });
}

}  // namespace

namespace {

// why is filled only together with Stranger; the other owners leave it empty.
struct Judgement {
  SideFilesOwner owner = SideFilesOwner::Nothing;
  std::string why;
};

// Whether `count`, a file's change count, lies from `low` to `high` on the
// 16-bit circle of counts.
bool count_within(std::uint32_t count, std::uint32_t low, std::uint32_t high) {
  // The unsigned subtraction wraps, so the test holds across the turn of the counter: with low
  // 65535 and high 65536, a count of 0 gives 1 <= 1 and lies within, while 65534 gives 65535 <= 1
  // and does not.
  return ((count - low) & 0xFFFF) <= ((high - low) & 0xFFFF);
}

// Starts from TheFile and lets the journal, then the log, argue against it. Proof of a stranger
// returns at once; a lack of proof only lowers the answer to Unknown, so a log that is plainly
// foreign still wins over a journal that told nothing.
Judgement judge(const std::string& path) {
  const SideFiles beside = side_files_of(path);
  if (!beside.change_pending()) return {};
  const fmt::FileBytes file = fmt::read_file(path, fmt::kHeaderSize);
  if (file.error == ENOENT) return {SideFilesOwner::Stranger, "the file they belong to is gone"};
  if (file.error != 0 || !file.regular) return {SideFilesOwner::Stranger, "no data file stands there"};
  if (file.size == 0) return {SideFilesOwner::Stranger, "the file is empty"};
  if (!fmt::is_our_header(file.bytes)) return {SideFilesOwner::Unknown, ""};
  // One header field carries both the identity and the change count. An identity of 0 counts as
  // having none, so it can never prove a match or a mismatch.
  const std::uint32_t version = fmt::be32(fmt::bytes_of(file.bytes) + fmt::kUserVersionOffset);
  const std::uint32_t identity = fmt::identity_of(version);
  const std::uint32_t count = fmt::change_count_of(version);
  Judgement out{SideFilesOwner::TheFile, ""};
  auto unknown = [&] {
    if (out.owner == SideFilesOwner::TheFile) out.owner = SideFilesOwner::Unknown;
  };
  if (beside.change_to_take_back) {
    const fmt::FileBytes journal = fmt::read_file(fmt::journal_of(path), static_cast<std::size_t>(-1));
    // The journal keeps pages as they were before the change, so this is the file's version from
    // before it. The file may still carry that count or already the next one: with 41 in the
    // journal, 41 and 42 are accepted, 40 and 43 are strangers.
    const std::optional<std::uint32_t> kept =
        journal.error == 0 ? fmt::journal_first_page_version(journal.bytes) : std::nullopt;
    if (!kept || identity == 0 || fmt::identity_of(*kept) == 0) {
      unknown();
    } else if (fmt::identity_of(*kept) != identity) {
      return {SideFilesOwner::Stranger, "the journal belongs to another file"};
    } else if (!count_within(count, fmt::change_count_of(*kept), fmt::change_count_of(*kept) + 1)) {
      return {SideFilesOwner::Stranger,
              "the journal belongs to another state of the file (an older or a newer copy)"};
    }
  }
  if (beside.committed_in_log) {
    const fmt::FileBytes log = fmt::read_file(fmt::log_of(path), static_cast<std::size_t>(-1));
    const fmt::LogFrames frames = log.error == 0 ? fmt::read_log(log.bytes) : fmt::LogFrames{};
    const std::vector<std::uint32_t>& versions = frames.first_page_versions;
    if (frames.newest.empty()) {
      // No commit in it: the engine passes it over.
    } else if (versions.empty() || identity == 0) {
      unknown();
    } else {
      // One frame of another identity is enough to refuse the whole log, since playing it in would
      // not leave that frame out.
      for (const std::uint32_t one : versions) {
        if (fmt::identity_of(one) != identity)
          return {SideFilesOwner::Stranger, "the log belongs to another file"};
      }
      // The file may have received none of the log's changes, some or all of them. With versions
      // 7, 8 and 9 in the log, counts 6 to 9 are accepted. For a first count of 0, first - 1
      // wraps, which count_within() allows for.
      const std::uint32_t first = fmt::change_count_of(versions.front());
      const std::uint32_t last = fmt::change_count_of(versions.back());
      if (!count_within(count, first - 1, last)) {
        return {SideFilesOwner::Stranger,
                "the log belongs to another state of the file (an older or a newer copy)"};
      }
    }
  }
  return out;
}

}  // namespace

SideFilesOwner side_files_owner(const std::string& path) { return judge(path).owner; }

std::string why_strangers(const std::string& path) { return judge(path).why; }

// Judges once, so that the owner and the reason come from the same look at the files;
// side_files_owner() and why_strangers() each read them anew.
PendingChange pending_change(const std::string& path) {
  const SideFiles beside = side_files_of(path);
  PendingChange out;
  out.waiting = beside.change_pending();
  out.in_log = beside.committed_in_log;
  if (!out.waiting) return out;
  Judgement judged = judge(path);
  out.owner = judged.owner;
  out.why_strangers = std::move(judged.why);
  return out;
}

SideFiles side_files_of(const std::string& path) {
  SideFiles out;
  struct stat info {};
  if (::lstat(fmt::journal_of(path).c_str(), &info) == 0) {
    out.journal = true;
    out.change_to_take_back = journal_holds_change(fmt::journal_of(path));
  }
  if (::lstat(fmt::log_of(path).c_str(), &info) == 0) {
    out.log = true;
    // Any log with bytes in it counts here; whether it really holds a commit is found only by
    // judge(), which reads its frames.
    out.committed_in_log = info.st_size > 0;
  }
  out.shared_memory = ::lstat(fmt::shared_memory_of(path).c_str(), &info) == 0;
  return out;
}

// A missing side file is no objection; a link, pipe or folder under one of the names is.
bool side_files_plain(const std::string& path) {
  for (const std::string_view suffix : fmt::kSideFileSuffixes) {
    struct stat info {};
    if (::lstat((path + std::string(suffix)).c_str(), &info) == 0 && !S_ISREG(info.st_mode)) return false;
  }
  return true;
}

bool change_pending(const std::string& path) { return side_files_of(path).change_pending(); }

bool settle_pending_change(const std::string& path) {
  if (!change_pending(path)) return true;
  // Unknown goes on to be settled: only proof that the side files are foreign holds it back.
  if (side_files_owner(path) == SideFilesOwner::Stranger) return false;
  {
    // The block ends the connection's life before the last line looks at the side files again.
    // That look alone decides the result, so a failed open or statement shows as a change still
    // pending.
    engine::Connection db;
    if (db.open(path, SQLITE_OPEN_READWRITE) == SQLITE_OK) {
      // The last connection to leave a log would otherwise write it into
      // the file at its close, whole or not.
      sqlite3_db_config(db.get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
      // Any read takes a broken-off change back first.
      db.exec("SELECT count(*) FROM sqlite_schema");
      if (side_files_of(path).committed_in_log) {
        // Stays false when the check fails to run or returns no row, and the log is then left in
        // place.
        bool whole = false;
        db.each_row("PRAGMA integrity_check(1)",
                    [&](const engine::Statement& row) { whole = row.column_bytes(0) == "ok"; });
        // Leaving the log plays it into the file and removes it with its
        // index, as the program's own close does.
        if (whole) db.exec("PRAGMA journal_mode=DELETE");
      }
    }
  }
  return !change_pending(path);
}

// Stops at the first failure, with the earlier files already moved; a second call passes over
// those and goes on with the rest. A file already under a new name is replaced by the rename.
// Syncing the folder is left to the caller.
base::SysResult<> move_side_files(const std::string& from, const std::string& to) {
  for (const std::string_view suffix : fmt::kSideFileSuffixes) {
    const std::string mine = from + std::string(suffix);
    struct stat info {};
    if (::lstat(mine.c_str(), &info) != 0) {
      if (errno == ENOENT) continue;
      return base::fail_errno();
    }
    if (::rename(mine.c_str(), (to + std::string(suffix)).c_str()) != 0) return base::fail_errno();
  }
  return base::SysResult<>::done();
}

// What already stands beside `to` wins and its counterpart stays where it is, so unlike
// move_side_files() this never replaces a side file found there.
base::SysResult<> move_missing_side_files(const std::string& from, const std::string& to) {
  for (const std::string_view suffix : fmt::kSideFileSuffixes) {
    const std::string theirs = from + std::string(suffix), mine = to + std::string(suffix);
    struct stat info {};
    if (::lstat(mine.c_str(), &info) == 0) continue;
    if (errno != ENOENT) return base::fail_errno();
    if (::lstat(theirs.c_str(), &info) != 0) {
      if (errno == ENOENT) continue;
      return base::fail_errno();
    }
    if (::rename(theirs.c_str(), mine.c_str()) != 0) return base::fail_errno();
  }
  return base::SysResult<>::done();
}

std::string stranger_aside_name(const std::string& bad) {
  for (unsigned n = 1;; ++n) {
    std::string name = bad + "-" + std::to_string(n);
    struct stat info {};
    if (::lstat(name.c_str(), &info) == 0) continue;
    // A folder that cannot be looked into: the move there fails and says why.
    if (errno != ENOENT || side_file_paths(name).empty()) return name;
  }
}

SideFilesAside plan_side_files_aside(const std::string& path, const std::string& bad) {
  SideFilesAside plan;
  const std::vector<std::string> paths = side_file_paths(path);
  if (paths.empty()) return plan;
  plan.aside_path = stranger_aside_name(bad);
  const std::string file_name = path.substr(path.find_last_of('/') + 1);
  const std::string aside_name = plan.aside_path.substr(plan.aside_path.find_last_of('/') + 1);
  for (const std::string& one : paths) {
    // Each path is `path` plus a suffix, so cutting off its length leaves the suffix:
    // "DIR/KIVO.DAT-wal" without its first 12 characters is "-wal".
    const std::string suffix = one.substr(path.size());
    plan.names.push_back(file_name + suffix);
    plan.aside_as.push_back(aside_name + suffix);
  }
  return plan;
}

base::SysResult<> set_side_files_aside(const std::string& path, const SideFilesAside& plan) {
  if (plan.empty()) return base::SysResult<>::done();
  // Moves whatever stands there now, not the names listed in the plan, so a side file that
  // appeared since planning goes along.
  const base::SysResult<> moved = move_side_files(path, plan.aside_path);
  if (!moved.ok()) return moved;
  return sync_directory(directory_of(path));
}

std::vector<std::string> side_file_paths(const std::string& path) {
  std::vector<std::string> out;
  for (const std::string_view suffix : fmt::kSideFileSuffixes) {
    struct stat info {};
    const std::string one = path + std::string(suffix);
    if (::lstat(one.c_str(), &info) == 0) out.push_back(one);
  }
  return out;
}

// Goes on after a failure, so that one stubborn file does not keep the others in place, and
// reports the first failure.
base::SysResult<> remove_side_files(const std::string& path) {
  base::SysResult<> first = base::SysResult<>::done();
  for (const std::string_view suffix : fmt::kSideFileSuffixes) {
    const base::SysResult<> removed = remove_if_there(path + std::string(suffix));
    if (first.ok()) first = removed;
  }
  return first;
}

}  // namespace kivo::store
