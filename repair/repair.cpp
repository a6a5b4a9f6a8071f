// The check and repair of a keyed data file; see repair.h.
#include "repair/repair.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <map>
#include <ostream>
#include <set>
#include <string_view>

#include "cli/tool.h"
#include "folder/data_folder.h"
#include "folder/names_beside.h"
#include "store/durable_file.h"
#include "store/folder_lock.h"
#include "store/keyed_file.h"
#include "store/keyed_file_salvage.h"
#include "store/pending_change.h"
#include "store/replace_file.h"
#include "store/write_access.h"
#include "store/write_block_words.h"

namespace kivo::repair {

namespace {

using store::KeyedFileExamination;
using store::KeyedFileShape;

constexpr std::size_t kFindingsShown = 10;
// The words for the step of the replacement that stopped or failed.
const char* step_words(store::ReplaceStep step) {
  using store::ReplaceStep;
  switch (step) {
    case ReplaceStep::MakeFresh: return "building the fresh file";
    case ReplaceStep::WriteAside: return "writing the records set aside";
    case ReplaceStep::KeepOld: return "keeping the damaged file";
    case ReplaceStep::MoveSideFiles: return "moving the journal and the log";
    case ReplaceStep::PutFreshInPlace: return "putting the fresh file in place";
    case ReplaceStep::SyncAfterKeep:
    case ReplaceStep::SyncAfterPut:
    case ReplaceStep::SyncAfterFinish: return "syncing the folder";
    case ReplaceStep::Settle:
    case ReplaceStep::RemoveEarlierKept:
    case ReplaceStep::Finish: break;
  }
  return "replacing the file";
}

// One record that does not go into the fresh file. bytes is the whole record with its key in
// front, and why is never empty: a non-empty reason is what makes make_plan put a record here.
struct SetAside {
  std::string key;
  std::string why;
  std::string bytes;
};

// What a repair would do with the records found.
struct Plan {
  std::vector<std::string> kept;  // whole records, in key order
  std::vector<SetAside> set_aside;
  Counts counts;
};

using folder::path_in;
using store::name_exists;

// Uses lstat, so the link itself is looked at and not what it points to. A name that does not
// exist gives false.
bool is_symlink(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// The whole file at `path` into `bytes`; opened without waiting, so that a
// pipe under the name is never waited on.
bool read_whole(const std::string& path, std::string& bytes) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[1 << 16];
  ssize_t got;
  while ((got = ::read(fd, buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<std::size_t>(got));
  const int error = errno;
  ::close(fd);
  errno = got == 0 ? 0 : error;
  return got == 0;
}

// How much of a block of set-aside records (`opening`, a time stamp of
// `stamp_length` characters, then `rest`) the text `file` already ends
// with, whatever the time stamp: its last line that starts with `opening`
// and all after it, or its last line when that is unfinished and a first
// part of `opening`; 0 when what it ends with is not such a part.
std::size_t block_written(const std::string& file, const std::string& opening, std::size_t stamp_length,
                          const std::string& rest) {
  const std::size_t newline = file.rfind('\n');
  const std::size_t last_line = newline == std::string::npos ? 0 : newline + 1;
  std::size_t start = last_line;
  if (last_line == file.size() || file.size() - last_line >= opening.size() ||
      opening.compare(0, file.size() - last_line, file, last_line) != 0) {
    start = file.rfind("\n" + opening);
    if (start != std::string::npos) {
      ++start;
    } else if (file.compare(0, opening.size(), opening) == 0) {
      start = 0;
    } else {
      return 0;
    }
  }
  const std::string_view tail = std::string_view(file).substr(start);
  if (tail.size() <= opening.size()) return tail.size();
  const std::string_view stamp = tail.substr(opening.size(), stamp_length);
  if (stamp.find('\n') != std::string_view::npos) return 0;
  const std::size_t past_stamp = opening.size() + stamp_length;
  if (tail.size() <= past_stamp) return tail.size();
  const std::string_view after = tail.substr(past_stamp);
  if (after.size() > rest.size() || rest.compare(0, after.size(), after) != 0) return 0;
  return tail.size();
}

using cli::counted;

// Each record found goes into the fresh file or is set aside. A key found
// in more than one place is resolved as the engine's own recovery would: a
// live copy beats one on a page whose structure is broken, which beats one
// in free space, and the lesser copies (deleted or older ones) are dropped.
// A record found only in free space is set aside, never put back.
Plan make_plan(const FileKind& kind, const KeyedFileExamination& exam) {
  using Place = store::SalvagedRecord::Place;
  Plan plan;
  // The first pass finds the best place of each key, since a better copy may come later in the
  // list than a lesser one. The comparison relies on the Place values being declared from best to
  // worst. A key found live and also in free space gets the live place, and the free copy is then
  // passed over without being counted.
  std::map<std::string, Place> best;
  for (const store::SalvagedRecord& found : exam.records) {
    const auto [at, added] = best.emplace(found.key, found.place);
    if (!added && found.place < at->second) at->second = found.place;
  }
  std::map<std::string, std::string> kept;  // key -> record
  // Key and rest of the records already dealt with, so that the same bytes found twice at a key's
  // best place count once.
  std::set<std::pair<std::string, std::string>> seen;
  for (const store::SalvagedRecord& found : exam.records) {
    // The place is tested before the insert: a lesser copy with the same bytes must not enter
    // seen, or the better copy following it would be skipped as a repeat.
    if (found.place != best[found.key] || !seen.insert({found.key, found.rest}).second) continue;
    const std::string bytes = found.key + found.rest;
    std::string why;
    // Lengths come first, so that kind.check is only given records of the full length with a key
    // of the right size.
    if (found.key.size() != kind.key_length || bytes.size() != kind.record_length) {
      why = "a record of " + counted(bytes.size(), "byte", "bytes") + " with a key of " +
            std::to_string(found.key.size()) + ", where a record is " + std::to_string(kind.record_length) +
            " bytes with a key of " + std::to_string(kind.key_length);
    } else {
      why = kind.check(bytes).reason();
    }
    // Asked only of well-formed records: a malformed one from free space keeps the reason that
    // says what is wrong with it.
    if (why.empty() && found.place == Place::Free) {
      why = "found only in the file's free space: a deleted record, or an older copy of one";
    }
    if (why.empty()) {
      // emplace leaves an existing entry alone, so of two different records with one key at the
      // same place, the first in the examination's order is kept and the other set aside.
      const auto [at, added] = kept.emplace(found.key, bytes);
      if (!added && at->second != bytes) why = "a second record with this key; the first one found was kept";
    }
    if (!why.empty()) plan.set_aside.push_back({found.key, why, bytes});
  }
  // The map is walked in ascending byte order of the keys, which gives plan.kept the order in
  // which build_fresh writes. The records are moved out, so the map must not be read after this.
  for (auto& [key, bytes] : kept) plan.kept.push_back(std::move(bytes));
  plan.counts.kept = plan.kept.size();
  plan.counts.set_aside = plan.set_aside.size();
  plan.counts.lost = exam.lost;
  plan.counts.lost_at_least = exam.lost_at_least;
  plan.counts.lost_unknown = exam.lost_unknown;
  // Counts what was resolved, not every copy found: 40 kept, 2 set aside and 3 lost make 45
  // present, however many lesser copies were dropped. When lost is only a lower bound, so is this
  // sum.
  plan.counts.present = plan.counts.kept + plan.counts.set_aside + plan.counts.lost;
  return plan;
}

// The lines that say what is wrong with a file whose shape is known.
// Whether a problem is the database engine's own words (its integrity
// check's page numbers and internal names, a read it broke off).
bool engine_words(const std::string& problem) {
  // rfind with position 0 can match only at the very start, which makes it a test for a prefix.
  // The two prefixes must stay the same as those the examination puts on its problems, or the
  // engine's words show without --verbose.
  return problem.rfind("integrity check: ", 0) == 0 || problem.rfind("reading the records stopped", 0) == 0;
}

// `live_log`: the log is a running program's, not what a crash left.
std::vector<std::string> findings(const FileKind& kind, const KeyedFileExamination& exam, const Plan& plan,
                                  bool verbose, bool live_log) {
  std::vector<std::string> lines;
  const std::string name = kind.file_name;
  switch (exam.shape) {
    case KeyedFileShape::NotDatabase:
      lines.push_back(name + " is not one of our keyed files (its header is not a database header)");
      break;
    case KeyedFileShape::ForeignDatabase:
      lines.push_back(name + " is a database, but not one of our keyed files");
      break;
    case KeyedFileShape::OtherLayout:
      lines.push_back(name + " holds records of " + counted(exam.record_length, "byte", "bytes") +
                      " with a key of " + std::to_string(exam.key_length) + ", not the " +
                      std::to_string(kind.record_length) + " bytes with a key of " +
                      std::to_string(kind.key_length) + " of a " + kind.what);
      break;
    default: break;
  }
  if (exam.pending_change && !exam.strangers_beside && !live_log) {
    lines.push_back(exam.pending_in_log
                        ? "changes committed before a crash wait in the file's log to be written into it"
                        : "a change broken off by a crash waits to be taken back");
  }
  bool structure_said = false;
  for (const std::string& problem : exam.problems) {
    if (verbose || !engine_words(problem)) {
      lines.push_back(problem);
    } else if (!structure_said) {
      structure_said = true;
      lines.push_back(
          "the file's structure is damaged: some of its pages cannot be read as they were"
          " written (--verbose gives the engine's own words)");
    }
  }
  if (exam.pages_searched) lines.push_back("the records are looked for in every byte of the file's pages");
  for (std::size_t i = 0; i < plan.set_aside.size() && i < kFindingsShown; ++i) {
    const SetAside& one = plan.set_aside[i];
    lines.push_back("record [" + escaped(one.key) + "]: " + one.why);
  }
  if (plan.set_aside.size() > kFindingsShown) {
    lines.push_back("... and " +
                    counted(plan.set_aside.size() - kFindingsShown, "more record", "more records") +
                    " not well formed");
  }
  if (plan.counts.lost_unknown) {
    lines.push_back("nothing left in the file tells how many records it held: how many are lost is unknown");
  } else if (plan.counts.lost_at_least) {
    lines.push_back("the file no longer shows how many records it held: at least " +
                    counted(plan.counts.lost, "record is", "records are") + " lost");
  } else if (plan.counts.lost > 0) {
    lines.push_back(counted(plan.counts.lost, "record is", "records are") +
                    " in the file but cannot be read");
  }
  return lines;
}

// Whether the folder `dir` may be written in; why not, in words.
base::Result<> folder_takes_writing(const std::string& dir) {
  const std::string folder = dir.empty() ? "." : dir;
  struct statvfs disk {};
  const auto words = [](store::WriteBlock block) {
    return store::write_block_words(block, store::BlockWording::Unnamed, "");
  };
  if (::statvfs(folder.c_str(), &disk) == 0 && (disk.f_flag & ST_RDONLY) != 0) {
    return base::fail(words(store::WriteBlock::FileSystemReadOnly));
  }
  if (::access(folder.c_str(), W_OK | X_OK) == 0) return base::Result<>::done();
  if (errno == EROFS) return base::fail(words(store::WriteBlock::FileSystemReadOnly));
  return base::fail(words(store::WriteBlock::FolderReadOnly));
}

// Why making the file at `path` failed with `status`, in words; the status
// number only with --verbose.
std::string making_failed(const std::string& path, store::FileStatus status, bool verbose) {
  std::string why =
      store::write_block_words(store::write_block(path, status), store::BlockWording::Unnamed, path);
  if (verbose) why += " (file status " + status.str() + ")";
  return why;
}

// The text takes 23 characters and a closing zero, 24 of the 32 bytes.
std::string utc_now() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  char text[32];
  gmtime_r(&now, &parts);
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &parts);
  return text;
}

base::SysResult<> append_durably(const std::string& path, const std::string& text) {
  const base::SysResult<int> fd = store::open_plain(path, O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (!fd.ok()) return base::fail(fd.cause());
  const base::SysResult<> written = store::write_all(*fd, text);
  const base::SysResult<> closed = store::sync_and_close(*fd);
  return written.ok() ? closed : written;
}

// A file opened for output is committed and synced as a whole at its close.
base::SysResult<> build_fresh(const FileKind& kind, const std::string& path,
                              const std::vector<std::string>& records) {
  store::KeyedFile fresh(path, kind.record_length, kind.key_length);
  store::FileStatus status = fresh.open(store::OpenMode::Output);
  for (std::size_t i = 0; status.ok() && i < records.size(); ++i) status = fresh.write(records[i]);
  const store::FileStatus closed = fresh.is_open() ? fresh.close() : store::status::kOk;
  if (status.ok()) status = closed;
  return status.ok() ? base::SysResult<>::done() : base::fail_errno(EIO);
}

class Repair {
 public:
  Repair(const FileKind& kind, const Options& options, std::ostream& out)
      : kind_(kind),
        options_(options),
        out_(out),
        data_(path_in(options.dir, kind.file_name)),
        bad_(path_in(options.dir, kind.bad_name)),
        rejects_(path_in(options.dir, kind.reject_name)),
        fresh_(path_in(options.dir, kind.fresh_name)) {
    replacement_.target = data_;
    replacement_.fresh = fresh_;
    replacement_.keep_as = bad_;
  }

  Outcome run() {
    say(std::string("checking ") + kind_.file_name + ", the " + kind_.what);
    if (const auto odd = folder::odd_name_beside(options_.dir, kind_.names_beside))
      return refuse(folder::odd_name_words(*odd));
    if (kind_.notices != nullptr) {
      for (const std::string& line : kind_.notices(options_.dir)) say("note: " + line);
    }
    // A run broken off between keeping the damaged file and putting the
    // fresh one in its place may have moved the file's journal or log to
    // the kept copy: the file is read through them as that run read it.
    const bool broken_off = store::side_files_left_with_kept(replacement_);
    if (broken_off && !options_.check_only) {
      if (const base::SysResult<> back = store::take_back_side_files(replacement_); !back.ok()) {
        return refuse(std::string("putting back the journal and log that an earlier run moved to ") +
                      kind_.bad_name + " failed: " + back.cause().words());
      }
      say(std::string("note: an earlier run, broken off, had kept ") + kind_.file_name + " as " +
          kind_.bad_name + " and moved its log there; the log is back beside " + kind_.file_name +
          " and the repair is made again");
    }
    if (const store::PendingChange pending = store::pending_change(data_); pending.waiting) {
      if (pending.owner == store::SideFilesOwner::Stranger) {
        if (!set_aside_side_files(pending.why_strangers)) return outcome_;
      } else if (!options_.check_only) {
        if (store::settle_pending_change(data_)) {
          say(pending.in_log ? "done: wrote into the file the changes committed before a crash"
                             : "done: took back a change that a crash had broken off");
        } else if (pending.in_log && pending.owner == store::SideFilesOwner::Unknown) {
          // Nothing says the log is the file's own, and the file read
          // through it is not whole: it is not played in.
          if (!set_aside_side_files("the file read through its log is not whole")) return outcome_;
        } else if (pending.in_log) {
          say("found: the changes committed before a crash cannot be written into the file safely; its log"
              " stays with the damaged file");
        } else {
          say("found: a change broken off by a crash cannot be taken back; it stays with the damaged file");
        }
      }
    }
    // A check changes nothing: what a crash left beside the file is settled
    // in a private copy, which is examined as the next start will see it.
    KeyedFileExamination exam;
    bool live_log = false;
    if (options_.check_only) {
      // While another program has the folder, its log is the one it writes
      // to: the check reads the file with the changes committed there.
      in_use_ = store::FolderLock::held_by_another(options_.dir);
      if (in_use_) {
        say("note: " + std::string(folder::kFolderInUse) + "; " + kind_.file_name +
            " is checked as that program sees it, with the changes it has committed");
      }
      const store::PendingChange pending = store::pending_change(data_);
      // What cannot be settled the repair examines with the file's own side
      // files beside it, except a log that nothing says is the file's own,
      // which it sets aside: the check looks at the copy the same way.
      const bool unowned_log = pending.in_log && pending.owner == store::SideFilesOwner::Unknown;
      if (broken_off) {
        say(std::string("note: an earlier run, broken off, had kept ") + kind_.file_name + " as " +
            kind_.bad_name + " and moved its log there; the file is checked through that log, as a run of " +
            kind_.tool + " will read it");
      }
      const base::SysResult<store::ExaminationAsOpened> settled =
          broken_off ? store::examine_as_next_open(bad_, kind_.record_length, kind_.key_length,
                                                   kind_.key_shape, true, false)
                     : store::examine_as_next_open(data_, kind_.record_length, kind_.key_length,
                                                   kind_.key_shape, !unowned_log, true);
      if (!settled.ok() && settled.cause().number == EAGAIN) {
        say(std::string("cannot check: ") + kind_.file_name + " kept changing while it was read; run " +
            kind_.tool + " --check again");
        return finish(Verdict::Refused, cli::kFailed);
      }
      if (!settled.ok()) {
        return refuse(std::string("the check reads a copy of ") + kind_.file_name +
                      " so as to write nothing beside it, and the copy cannot be made in the temporary"
                      " folder: " +
                      settled.cause().words());
      }
      if (pending.waiting && settled->copied && !settled->settled && unowned_log &&
          !set_aside_side_files("the file read through its log is not whole")) {
        return outcome_;
      }
      if (pending.waiting && settled->copied && settled->settled && !settled->live) {
        say(std::string("note: ") +
            (pending.in_log ? "changes committed before a crash wait in the file's log to be written into it"
                            : "a change broken off by a crash waits to be taken back") +
            "; the next start of kivo (or a run of " + kind_.tool +
            ") does it, and the file is checked here as that will leave it");
      }
      exam = settled->exam;
      live_log = settled->live;
    } else {
      exam = store::examine_keyed_file(data_, kind_.record_length, kind_.key_length, kind_.key_shape);
    }
    switch (exam.shape) {
      case KeyedFileShape::Missing:
        return make_empty(std::string(kind_.file_name) + " does not exist", false);
      case KeyedFileShape::Empty:
        return make_empty(std::string(kind_.file_name) + " is empty (0 bytes): it holds nothing to lose",
                          true);
      case KeyedFileShape::NotRegular:
        return refuse(std::string(kind_.file_name) + " is not a regular file; move it away and run " +
                      kind_.tool + " again");
      case KeyedFileShape::Unreadable:
        return refuse(std::string(kind_.file_name) + " cannot be read: " + exam.detail);
      default: break;
    }
    const Plan plan = make_plan(kind_, exam);
    outcome_.counts = plan.counts;
    if (exam.sound() && plan.set_aside.empty() && plan.counts.lost == 0) {
      say("records: " + counted(plan.counts.kept, kind_.record, kind_.records) + ", all well formed");
      if (side_files_aside_ && options_.check_only) {
        // kivo refuses the file while another file's journal or log stands
        // beside it, so the check must not call it sound.
        say(std::string("done: nothing was changed (--check); the records of ") + kind_.file_name +
            " are sound, but kivo will not open it while those files stand beside it: " +
            advice("set them aside"));
        return finish(Verdict::Damaged, cli::kIncomplete);
      }
      if (side_files_aside_) {
        say(std::string("done: ") + kind_.file_name + " is sound; nothing in it was changed");
        return finish(Verdict::Sound, cli::kIncomplete);
      }
      say(std::string("done: ") + kind_.file_name + " is sound; nothing was changed");
      return finish(Verdict::Sound, cli::kDone);
    }
    for (const std::string& line : findings(kind_, exam, plan, options_.verbose, live_log))
      say("found: " + line);
    say_counts(plan.counts, options_.check_only);
    if (options_.check_only) {
      say("done: nothing was changed (--check); " + advice("repair " + std::string(kind_.file_name)));
      return finish(Verdict::Damaged, cli::kIncomplete);
    }
    if (const base::Result<> writable = folder_takes_writing(options_.dir); !writable.ok()) {
      return refuse("the repair writes the fresh file beside " + std::string(kind_.file_name) + ", but " +
                    writable.reason() + "; run " + kind_.tool + " --check to see what a repair would do");
    }
    if (is_symlink(data_)) {
      return refuse(std::string(kind_.file_name) +
                    " is a symbolic link: repair the file it points to in its own folder");
    }
    if (const std::optional<std::string> in_way = store::replacement_blocked(replacement_)) {
      return refuse(*in_way + ", kept from an earlier repair, is in the way: move it elsewhere and run " +
                    kind_.tool + " again");
    }
    if (!switch_files(plan)) return outcome_;
    std::string done = std::string("done: ") + kind_.file_name + " is now a sound " + kind_.what +
                       " holding " + counted(plan.counts.kept, kind_.record, kind_.records) +
                       "; the damaged file is kept as " + kind_.bad_name;
    if (!plan.set_aside.empty()) done += std::string(", the records set aside are in ") + kind_.reject_name;
    say(done);
    const bool saved =
        plan.counts.kept > 0 || (plan.counts.present == 0 && exam.shape == KeyedFileShape::Ours);
    if (!saved) say("nothing could be saved");
    // A foreign file, or one of another layout, is itself set aside.
    const bool whole = exam.shape != KeyedFileShape::ForeignDatabase &&
                       exam.shape != KeyedFileShape::OtherLayout && plan.set_aside.empty() &&
                       plan.counts.lost == 0 && !plan.counts.lost_at_least && !side_files_aside_;
    return finish(Verdict::Repaired, whole ? cli::kDone : cli::kIncomplete);
  }

 private:
  void say(const std::string& line) { out_ << kind_.tool << ": " << line << '\n'; }

  // What --check advises for `work`: a run without --check, unless that
  // run would be refused for the folder it must write in.
  std::string advice(const std::string& work) const {
    const base::Result<> writable = folder_takes_writing(options_.dir);
    if (!writable.ok()) return "a run without --check could not " + work + ": " + writable.reason();
    return run_advice() + " without --check to " + work;
  }

  void say_counts(const Counts& counts, bool planned) {
    // A lower bound marks both numbers that depend on it. With 5 kept, none set aside and at least
    // 2 lost, the line says "at least 7 present" and "at least 2 lost"; an unknown loss replaces
    // both numbers with words.
    const std::string at_least = counts.lost_at_least ? "at least " : "";
    const std::string present =
        counts.lost_unknown ? "an unknown number" : at_least + std::to_string(counts.present);
    const std::string lost =
        counts.lost_unknown ? "an unknown number" : at_least + std::to_string(counts.lost);
    say("records: " + present + " present, " + std::to_string(counts.kept) +
        (planned ? " would be kept, " : " kept, ") + std::to_string(counts.set_aside) + " set aside, " +
        lost + " lost");
  }

  // Sets the journal, log and log index beside the data file aside under
  // a name that no file takes (KIVO.BAD-1-wal ..., the next number free),
  // never to be played into the data file nor paired with the damaged file
  // that this repair may keep as KIVO.BAD, and names the records that only
  // they hold; --check only says so. False when the move failed (the repair
  // is refused).
  bool set_aside_side_files(const std::string& why) {
    const store::SideFilesAside plan = store::plan_side_files_aside(data_, bad_);
    std::string names, kept_as;
    for (std::size_t i = 0; i < plan.names.size(); ++i) {
      names += (names.empty() ? "" : ", ") + plan.names[i];
      kept_as += (kept_as.empty() ? "" : ", ") + plan.aside_as[i];
    }
    const std::size_t count = plan.names.size();
    const std::vector<store::SalvagedRecord> only =
        store::records_only_beside(data_, kind_.record_length, kind_.key_length, kind_.key_shape);
    side_files_aside_ = true;
    if (options_.check_only) {
      say("found: " + names + " beside " + kind_.file_name + " cannot be its own (" + why +
          "); a repair sets " + (count == 1 ? "it" : "them") + " aside as " + kept_as);
    } else {
      if (const base::SysResult<> moved = store::set_side_files_aside(data_, plan); !moved.ok()) {
        refuse("setting aside " + names + " failed: " + moved.cause().words());
        return false;
      }
      say("done: set aside " + names + " as " + kept_as + ": " + (count == 1 ? "it" : "they") +
          " cannot belong to " + kind_.file_name + " (" + why + "), and nothing of " +
          (count == 1 ? "it" : "them") + " was written into it");
    }
    for (std::size_t i = 0; i < only.size() && i < kFindingsShown; ++i) {
      say("found: record [" + escaped(only[i].key) + "] stands only in what was set aside");
    }
    if (only.size() > kFindingsShown) {
      say("found: ... and " + counted(only.size() - kFindingsShown, "more record", "more records") +
          " only there");
    }
    return true;
  }

  // How a check tells the user to run the repair: after the program that
  // has the folder has ended, when one has it, for the repair takes the
  // folder's lock.
  std::string run_advice() const {
    return (in_use_ ? "once the other program has ended, run " : "run ") + std::string(kind_.tool);
  }

  // Sets the verdict and the status together and leaves the counts alone, so those stored earlier
  // in run go out with the ending.
  Outcome finish(Verdict verdict, int status) {
    outcome_.verdict = verdict;
    outcome_.exit_status = status;
    return outcome_;
  }

  Outcome refuse(const std::string& why) {
    say("cannot repair: " + why);
    return finish(Verdict::Refused, cli::kFailed);
  }

  Outcome make_empty(const std::string& why, bool replace) {
    say("found: " + why);
    const std::string made = std::string(kind_.file_name) + " an empty " + kind_.what;
    if (options_.check_only) {
      say("done: nothing was changed (--check); " + advice("make " + made));
      return finish(Verdict::Damaged, cli::kIncomplete);
    }
    store::FileStatus status = store::status::kOk;
    if (replace) {
      store::KeyedFile file(data_, kind_.record_length, kind_.key_length);
      status = file.open(store::OpenMode::Output);
      if (status.ok()) status = file.close();
    } else {
      status = store::KeyedFile::create_if_missing(data_, kind_.record_length, kind_.key_length);
    }
    if (!status.ok())
      return refuse("making " + made + " failed: " + making_failed(data_, status, options_.verbose));
    say("done: made " + made);
    return finish(Verdict::Made, side_files_aside_ ? cli::kIncomplete : cli::kDone);
  }

  // The fresh file made, the records set aside written, then the fresh
  // file put in the place of the damaged one, which is kept as bad_ with
  // its journal and log: the storage's replacement of a file.
  bool switch_files(const Plan& plan) {
    // The temporary of a fresh file whose making a crash broke off.
    store::remove_stale_temps(options_.dir,
                              [&](std::string_view target) { return target == kind_.fresh_name; });
    store::Replacement replacement = replacement_;
    replacement.make_fresh = [&](const std::string& fresh) { return build_fresh(kind_, fresh, plan.kept); };
    replacement.write_aside = [&] { return write_rejects(plan); };
    const auto replaced = store::replace_file(replacement, options_.hook);
    if (replaced.ok()) return true;
    const store::ReplaceFailure& failure = replaced.cause();
    const std::string name = step_words(failure.step);
    if (failure.stopped) {
      say("stopped before " + name);
      finish(Verdict::Stopped, cli::kFailed);
      return false;
    }
    say("cannot repair: " + name + " failed: " + failure.error.words() + "; " + kind_.file_name +
        " is as it was");
    finish(Verdict::Refused, cli::kFailed);
    return false;
  }

  // Appends the block of the records set aside, a comment line with the
  // time and then one line a record. A run broken off after it wrote the
  // same block, or a first part of it, wrote what the file ends with: only
  // the rest is appended, so that each record stands there once.
  base::SysResult<> write_rejects(const Plan& plan) {
    if (plan.set_aside.empty()) return base::SysResult<>::done();
    const std::string opening = std::string("# ") + kind_.tool + ", ";
    const std::string stamp = utc_now();
    std::string rest = std::string(": set aside from ") + kind_.file_name +
                       "; one a line: [key] why | the record, other bytes than printable ASCII as \\xHH\n";
    for (const SetAside& one : plan.set_aside) {
      rest += "[" + escaped(one.key) + "] " + one.why + " | " + escaped(one.bytes) + "\n";
    }
    const std::string block = opening + stamp + rest;
    std::string before;
    if (name_exists(rejects_) && !read_whole(rejects_, before))
      return base::fail_errno(errno != 0 ? errno : EIO);
    const std::size_t written = block_written(before, opening, stamp.size(), rest);
    // What was written is synced again: the broken-off run may not have.
    return append_durably(rejects_, block.substr(written));
  }

  const FileKind& kind_;
  const Options& options_;
  std::ostream& out_;
  std::string data_, bad_, rejects_, fresh_;
  // The fresh file in the place of the damaged one, which is kept as bad_.
  store::Replacement replacement_;
  bool side_files_aside_ = false;
  bool in_use_ = false;  // another program has the folder (a check only looks)
  Outcome outcome_;
};

}  // namespace

// Makes any bytes printable on one line. A backslash is doubled, so it cannot be mistaken for the
// start of an escape.
std::string escaped(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size());
  for (const char c : bytes) {
    // A plain char may be signed; without the cast, bytes from 0x80 up would be negative and index
    // kHex out of range.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\') {
      out += "\\\\";
    } else if (byte >= 0x20 && byte < 0x7F) {
      out += c;
    } else {
      out += "\\x";
      // High half first: the byte 0xC4 gives 12 and 4, written as \xC4.
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    }
  }
  return out;
}

// The Repair lives only for this call, so its references to kind and options stay valid
// throughout.
Outcome mend(const FileKind& kind, const Options& options, std::ostream& out) {
  return Repair(kind, options, out).run();
}

namespace {

int mend_in_frame(const FileKind& kind, cli::Call& call) {
  Options options;
  options.check_only = call.given("--check");
  options.verbose = call.given("--verbose");
  options.dir = call.folder();
  return mend(kind, options, call.out()).exit_status;
}

}  // namespace

int daymend(cli::Call& call) { return mend_in_frame(calendar_kind(), call); }
int telrep(cli::Call& call) { return mend_in_frame(phone_kind(), call); }

}  // namespace kivo::repair
