// The sync's set-up and cycles; see cycle.h.
#include "sync/cycle.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "calendar/calendar_file.h"
#include "calendar/deletion_switch.h"
#include "exchange/tool_io.h"
#include "folder/data_folder.h"
#include "folder/names_beside.h"
#include "store/durable_file.h"
#include "sync/base.h"
#include "sync/config.h"
#include "sync/directory_base.h"
#include "sync/directory_file.h"
#include "sync/directory_merge.h"
#include "sync/merge.h"
#include "sync/vdir.h"
#include "sync/vdirsyncer.h"
#include "text/counted.h"

namespace kivo::sync {

namespace {

namespace fs = std::filesystem;

// Sets up the sync and runs its cycles, for the calendar, the directory or both. A cycle lets
// vdirsyncer bring the vdirs up to date, merges each vdir with its data file against the base of
// the last cycle, writes the vdirs, then the data files, runs vdirsyncer again if a vdir changed,
// and writes the new bases last. That order lets a step that fails leave the later ones untouched,
// and the next cycle starts from the old bases. A dry run does the same up to the merge on private
// copies. Results come back as a Said, with a status, lines to print and a quiet flag.
constexpr int kDone = 0;
constexpr int kFailed = 1;
// The status when only a part was done: a data file took its changes but a later store or the push
// failed, or the merge counted items it could not place.
constexpr int kIncomplete = 3;
constexpr const char* kNothingChanged = "nothing was changed";

struct Paths {
  explicit Paths(const std::string& folder)
      : config(folder::path_in(folder, folder::kSyncConfigName)),
        base(folder::path_in(folder, folder::kSyncBaseName)),
        vdir(folder::path_in(folder, folder::kSyncCalendarName)),
        status(folder::path_in(folder, folder::kSyncStatusName)),
        calendar(folder::path_in(folder, folder::kCalendarFileName)),
        marker(folder::path_in(folder, folder::kMarkerFileName)),
        directory_base(folder::path_in(folder, folder::kSyncDirectoryBaseName)),
        contacts(folder::path_in(folder, folder::kSyncContactsName)),
        directory(folder::path_in(folder, folder::kDirectoryFileName)) {}
  std::string config, base, vdir, status, calendar, marker;
  std::string directory_base, contacts, directory;
};

// What is synced in a folder: the calendar, the directory, or both.
struct Parts {
  bool calendar = false;
  bool directory = false;
};

// Callers pass kIncomplete instead of the default when one data file was already changed before
// the failure.
Said refused(std::vector<std::string> lines, int status = kFailed) {
  Said said;
  said.status = status;
  said.err = std::move(lines);
  return said;
}

// Four draws of 32 bits give 32 hex digits, so the UID is 37 characters with "kivo-" and fits the
// buffer with its closing null.
std::string new_uid() {
  std::random_device random;
  char out[64];
  std::snprintf(out, sizeof out, "kivo-%08x%08x%08x%08x", random(), random(), random(), random());
  return out;
}

// tm_year counts from 1900, so 126 gives 2026. The year is that of local time, which matters
// around New Year.
int real_year_now(std::time_t now) {
  std::tm tm{};
  localtime_r(&now, &tm);
  return tm.tm_year + 1900;
}

// A fixed window needs both years; with either of them 0 the window is worked out from the current
// year at each cycle.
Window window_of(const Base& base, std::time_t now) {
  if (base.since != 0 && base.until != 0) return {base.since, base.until};
  return default_window(real_year_now(now));
}

// The days of the window that have a record.
base::Result<> read_days(calendar::CalendarFile& file, const Window& window,
                         std::map<std::string, std::string>& days) {
  // The scan covers the file from its start and filters by key, so days outside the window do not
  // reach the merge.
  const store::FileStatus status = file.scan("", [&](const std::string& record) {
    std::string key = record.substr(0, calendar::kDayKeyLength);
    if (window.holds_key(key)) {
      std::string text = record.substr(calendar::kDayKeyLength);
      // Pads a short text with blanks, or cuts a long one, so that the texts in the map have one
      // length and compare evenly.
      text.resize(calendar::kDayTextLength, ' ');
      days.emplace(std::move(key), std::move(text));
    }
    return true;
  });
  // Running out of records, or a key condition, is a normal end of the scan; only another status
  // is a failure.
  if (status.ok() || status.at_end() || status.key_condition()) return base::Result<>::done();
  return base::Result<>::failed(exchange::open_failure(folder::kCalendarFileName, status));
}

// Stores the changed days in one change of KIVO.DAT.
base::Result<> store_days(calendar::CalendarFile& file, const std::map<std::string, std::string>& changed,
                          const std::map<std::string, std::string>& before) {
  // With nothing to store the file is left alone, without even an empty change being opened.
  if (changed.empty()) return base::Result<>::done();
  store::FileStatus status = file.keyed().begin_changes();
  for (auto it = changed.begin(); status.ok() && it != changed.end(); ++it) {
    // The last argument tells whether the day had a record when the file was read, so `before`
    // must be the map read_days filled from this same open file.
    const calendar::Stored stored = file.store(it->first, it->second, before.count(it->first) > 0);
    if (!stored) status = stored.cause().status;
  }
  if (status.ok()) status = file.keyed().commit_changes();
  if (status.ok()) return base::Result<>::done();
  // The change may not have been opened at all, or may be closed already, so it is abandoned only
  // while it is still open. This takes back days stored before the one that failed.
  if (file.keyed().in_changes()) file.keyed().abandon_changes();
  return base::Result<>::failed("storing the days in KIVO.DAT failed: " +
                                exchange::open_failure(folder::kCalendarFileName, status));
}

// Naming the pairs keeps vdirsyncer to the parts of this cycle, even if the configuration holds
// both. For both parts with deletes allowed it is called as "-c config sync --force-delete
// kivo_calendar kivo_contacts".
std::vector<std::string> vdirsyncer_args(const std::string& config, const CycleOptions& options,
                                         const Parts& parts) {
  std::vector<std::string> args = {"-c", config, "sync"};
  if (options.allow_deletes) args.push_back("--force-delete");
  if (parts.calendar) args.push_back(kPairName);
  if (parts.directory) args.push_back(kContactsPairName);
  return args;
}

std::vector<std::string> discover_args(const std::string& config, const Parts& parts) {
  std::vector<std::string> args = {"-c", config, "discover"};
  if (parts.calendar) args.push_back(kPairName);
  if (parts.directory) args.push_back(kContactsPairName);
  return args;
}

// The data files a cycle changes, as a refusal names them.
std::string data_files(const Parts& parts) {
  // At least one part must be set: with neither, the answer would be the directory's file.
  if (parts.calendar && parts.directory) return "KIVO.DAT or KIVOPH.DAT";
  return parts.calendar ? folder::kCalendarFileName : folder::kDirectoryFileName;
}

// "KIVO.DAT took": the data files a cycle changed, as a push that failed
// after them names them.
std::string took_words(const Parts& parts) {
  if (parts.calendar && parts.directory) return "KIVO.DAT and KIVOPH.DAT took";
  return data_files(parts) + " took";
}

// An emptied side needs a decision by the user, so that case gets the two options to go on with;
// the other failures only get the assurance about the data files.
std::vector<std::string> vdirsyncer_refusal(const VdirsyncerRun& run, const Parts& parts) {
  VdirsyncerFailure failure = failure_of(run);
  if (failure.kind == VdirsyncerFailure::Kind::Emptied) {
    failure.lines.push_back(std::string(kNothingChanged) +
                            "; kivo-sync --allow-deletes deletes those items on the other side too, "
                            "kivo-sync --restore-server puts Kivo's items back on the server");
  } else {
    failure.lines.push_back(std::string(kNothingChanged) + " in " + data_files(parts));
  }
  return failure.lines;
}

// The merges of a cycle, each of a part that is synced.
struct Merged {
  Parts parts;
  MergePlan calendar;
  DirectoryPlan directory;
  // The sums here do not look at `parts`, so the plan of a part that is not synced has to stay as
  // it was constructed.
  std::vector<std::string> stops() const {
    std::vector<std::string> out = calendar.stops;
    out.insert(out.end(), directory.stops.begin(), directory.stops.end());
    return out;
  }
  bool guard() const { return calendar.guard || directory.guard; }
  bool changes_vdir() const { return calendar.changes_vdir() || directory.changes_vdir(); }
  int not_placed() const { return calendar.counts.not_placed + directory.counts.not_placed; }
};

// The report: one line of counts, the calendar's then the directory's,
// then a line for each item a note names.
void report(Said& said, const Merged& m, const std::string& before) {
  // With both parts the line reads "<calendar counts>; directory: <directory counts>"; with the
  // directory alone it starts at "directory: ".
  std::string line = before;
  if (m.parts.calendar) line += counts_line(m.calendar.counts);
  if (m.parts.directory)
    line += std::string(m.parts.calendar ? "; " : "") + "directory: " + counts_line(m.directory.counts);
  said.out.push_back(line);
  // Starts as quiet, and each part can only take that away, by a count that is not zero or by a
  // note. A change in either part is therefore enough to make the report heard.
  said.quiet = true;
  if (m.parts.calendar) {
    const MergePlan& plan = m.calendar;
    if (plan.counts.left_alone > 0) {
      said.out.push_back("  " +
                         text::counted(static_cast<std::size_t>(plan.counts.left_alone), "item", "items") +
                         " of the server left as they are (no event the calendar can show)");
    }
    for (const std::string& note : plan.notes) said.out.push_back("  " + note);
    said.quiet = said.quiet && plan.counts == Counts{} && plan.notes.empty();
  }
  if (m.parts.directory) {
    const DirectoryPlan& plan = m.directory;
    if (plan.counts.left_alone > 0) {
      said.out.push_back("  " +
                         text::counted(static_cast<std::size_t>(plan.counts.left_alone), "card", "cards") +
                         " of the server left as they are (groups, or no name or UID)");
    }
    for (const std::string& note : plan.notes) said.out.push_back("  " + note);
    said.quiet = said.quiet && plan.counts == Counts{} && plan.notes.empty();
  }
}

// The calendar's side of a cycle: its vdir read, KIVO.DAT's days of the
// window read, merged.
base::Result<> merge_calendar(const std::string& vdir, const Base& base, const CycleOptions& options,
                              std::time_t now, bool for_reading, calendar::CalendarFile& calendar,
                              std::map<std::string, std::string>& days, MergePlan& plan) {
  // The vdir is read before KIVO.DAT is opened, so an unreadable vdir fails without touching the
  // calendar. On success the file stays open, because the caller stores the changed days through
  // the same object and against the same `days`.
  std::vector<VdirFile> files;
  if (const base::Result<> read = read_vdir(vdir, files); !read) return read;
  const store::FileStatus opened = for_reading ? calendar.open_for_reading() : calendar.open();
  if (!opened.ok()) return base::Result<>::failed(exchange::open_failure(folder::kCalendarFileName, opened));
  const Window window = window_of(base, now);
  if (const base::Result<> read = read_days(calendar, window, days); !read) return read;
  // The input only points at the base, days and files, which must outlive the call to merge. UIDs
  // come from a callback, so the merge draws one only when it needs it.
  const MergeInput input{&base, &days, &files, window, options.allow_deletes, now, [] { return new_uid(); }};
  plan = merge(input);
  return base::Result<>::done();
}

// The directory's side: its vdir of cards read, KIVOPH.DAT's entries read,
// merged.
base::Result<> merge_entries(const std::string& vdir, const DirectoryBase& base, const CycleOptions& options,
                             bool for_reading, store::KeyedFile& file,
                             std::map<std::string, phone::PhoneRecord>& entries, DirectoryPlan& plan) {
  // Works like the calendar's side but has no window: the entries read from KIVOPH.DAT are handed
  // to the merge whole. The file is left open for store_entries.
  std::vector<VdirFile> cards;
  if (const base::Result<> read = read_vdir(vdir, cards, kCardExtension); !read) return read;
  const store::FileStatus opened = file.open(for_reading ? store::OpenMode::Input : store::OpenMode::Update);
  if (!opened.ok()) return base::Result<>::failed(exchange::open_failure(folder::kDirectoryFileName, opened));
  if (const base::Result<> read = read_entries(file, entries); !read) return read;
  const DirectoryInput input{&base, &entries, &cards, options.allow_deletes, [] { return new_uid(); }};
  plan = merge_directory(input);
  return base::Result<>::done();
}

Said dry_run(const std::string& folder, const Paths& paths, const Parts& parts, const Base& base,
             const DirectoryBase& directory_base, const CycleOptions& options) {
  std::string temp = (fs::temp_directory_path() / "kivo-sync-XXXXXX").string();
  // mkdtemp replaces the X's in place, so `temp` holds the real name from here on. The folder is
  // open to its owner only, which suits copies of calendar, contacts and configuration.
  if (::mkdtemp(temp.data()) == nullptr)
    return refused({"cannot make a private folder for the dry run: " + std::string(std::strerror(errno))});
  // Removes the private folder on every return below. The error goes into a variable because an
  // exception must not leave a destructor.
  struct Removed {
    std::string dir;
    ~Removed() {
      std::error_code ignored;
      fs::remove_all(dir, ignored);
    }
  } removed{temp};
  const std::string vdir = temp + "/vdir";
  const std::string contacts = temp + "/contacts";
  const std::string status = temp + "/status";
  std::error_code error;
  if (parts.calendar) fs::copy(paths.vdir, vdir, fs::copy_options::recursive, error);
  // Each copy is tried only while there is no error, since a later success would clear the code
  // and hide the first failure.
  if (!error && parts.directory) fs::copy(paths.contacts, contacts, fs::copy_options::recursive, error);
  if (!error) fs::copy(paths.status, status, fs::copy_options::recursive, error);
  if (error) return refused({"cannot copy the vdir and its status for the dry run: " + error.message()});
  std::ifstream in(paths.config);
  std::stringstream config;
  config << in.rdbuf();
  // A file that could not be opened leaves the stream failed, which is what this catches.
  if (!in) return refused({"cannot read " + std::string(folder::kSyncConfigName)});
  const std::string private_config = temp + "/config";
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // vdirsyncer reads it. The contacts path is given even if the directory is not synced; its pair
  // is then not named to vdirsyncer.
  std::ofstream(private_config) << dry_run_config(config.str(), vdir, status, contacts);
  // vdirsyncer keeps a digest of the configuration it found the calendar
  // by, so the private one is found again first.
  VdirsyncerRun pulled = run_vdirsyncer(vdirsyncer_program(), discover_args(private_config, parts), folder,
                                        options.vdirsyncer_seconds);
  // The sync runs only after a discovery that worked, and `pulled` keeps the result of whichever
  // ran last, so one check below covers both.
  if (pulled.done()) {
    pulled = run_vdirsyncer(vdirsyncer_program(), vdirsyncer_args(private_config, options, parts), folder,
                            options.vdirsyncer_seconds);
  }
  if (!pulled.done()) return refused(vdirsyncer_refusal(pulled, parts));
  const std::time_t now = options.now != 0 ? options.now : std::time(nullptr);
  Merged m;
  m.parts = parts;
  if (parts.calendar) {
    calendar::CalendarFile calendar(paths.calendar);
    std::map<std::string, std::string> days;
    // The vdir is the private copy, but the calendar is the real KIVO.DAT, opened for reading
    // only.
    const base::Result<> merged = merge_calendar(vdir, base, options, now, true, calendar, days, m.calendar);
    calendar.close();
    if (!merged) return refused({merged.reason()});
  }
  if (parts.directory) {
    store::KeyedFile file(paths.directory, phone::kRecordWidth, phone::kKeyWidth);
    std::map<std::string, phone::PhoneRecord> entries;
    const base::Result<> merged =
        merge_entries(contacts, directory_base, options, true, file, entries, m.directory);
    file.close();
    if (!merged) return refused({merged.reason()});
  }
  Said said;
  // The stops that would refuse a real cycle end the dry run with the same failed status, but
  // worded as what would happen.
  if (const std::vector<std::string> stops = m.stops(); !stops.empty()) {
    said.status = kFailed;
    said.err = stops;
    said.err.push_back("a cycle would stop here and change nothing");
    return said;
  }
  report(said, m, "dry run, nothing was changed; a cycle would do: ");
  said.status = m.not_placed() > 0 ? kIncomplete : kDone;
  return said;
}

}  // namespace

// One completed part is enough. A base that cannot be read counts as not completed, so this
// answers no rather than reporting an error.
bool sync_completed(const std::string& folder) {
  Base base;
  DirectoryBase directory;
  return (read_base(folder::path_in(folder, folder::kSyncBaseName), base).ok() && base.completed) ||
         (read_directory_base(folder::path_in(folder, folder::kSyncDirectoryBaseName), directory).ok() &&
          directory.completed);
}

Said run_cycle(const std::string& folder, const CycleOptions& options) {
  const Paths paths(folder);
  if (const auto odd = folder::odd_name_beside(folder, folder::kBySync))
    return refused({folder::odd_name_words(*odd)});
  // The base file is the sign that a part is set up; set_up writes it as its last step, so an
  // attempt that failed earlier does not count here.
  Parts parts{store::name_exists(paths.base), store::name_exists(paths.directory_base)};
  if (!parts.calendar && !parts.directory) {
    return refused(
        {"the sync is not set up in this data folder: run kivo-sync --setup --calendar URL (or --contacts "
         "URL) "
         "first"});
  }
  // A cycle in between would merge against a calendar file that is about to be replaced, so the
  // pending deletion has to be finished first.
  if (calendar::marker_says_just_deleted(paths.marker))
    return refused({"a deleted year is waiting to be put in place; run kivo-start first"});
  Base base;
  if (parts.calendar) {
    if (const base::Result<> read = read_base(paths.base, base); !read) {
      return refused({read.reason(), "remove " + std::string(folder::kSyncBaseName) +
                                         " to pair the items again by their day, half hour and text"});
    }
  }
  DirectoryBase directory_base;
  if (parts.directory) {
    if (const base::Result<> read = read_directory_base(paths.directory_base, directory_base); !read) {
      return refused({read.reason(), "remove " + std::string(folder::kSyncDirectoryBaseName) +
                                         " to pair the cards and entries again by what they show"});
    }
  }
  // Leaves out a part that has not got through a cycle yet. If that leaves none, the call ends
  // quietly, with no lines and without running vdirsyncer.
  if (options.completed_only) {
    parts.calendar = parts.calendar && base.completed;
    parts.directory = parts.directory && directory_base.completed;
    if (!parts.calendar && !parts.directory) {
      Said said;
      said.quiet = true;
      return said;
    }
  }
  // Branches off before the clean-up and the status changes below, so that the dry run leaves the
  // data folder's own files in place.
  if (options.dry_run) return dry_run(folder, paths, parts, base, directory_base, options);
  const std::time_t now = options.now != 0 ? options.now : std::time(nullptr);

  if (parts.calendar) remove_vdir_leftovers(paths.vdir);
  if (parts.directory) remove_vdir_leftovers(paths.contacts, kCardExtension);
  // Only temporary files meant for the two bases are removed; the test leaves those of other
  // targets alone.
  store::remove_stale_temps(folder, [](std::string_view target) {
    return target == folder::kSyncBaseName || target == folder::kSyncDirectoryBaseName;
  });
  // vdirsyncer tells a deleted item from a new one by its status. Without the pair's items file it
  // takes an item found on one side only as new and copies it across, so Kivo's items return to
  // the server instead of being deleted from the vdir.
  if (options.restore_server) {
    for (const char* pair : {kPairName, kContactsPairName}) {
      // This compares addresses, not text. It works because the loop's values are copies of the
      // very same constants.
      if ((pair == kPairName ? !parts.calendar : !parts.directory)) continue;
      const std::string items = folder::path_in(paths.status, std::string(pair) + ".items");
      if (const store::SysResult<> removed = store::remove_if_there(items); !removed)
        return refused({"cannot clear vdirsyncer's status " + items + ": " + removed.cause().words()});
    }
  }
  const std::string program = vdirsyncer_program();
  // This run goes both ways: it fetches the server's changes and also sends what an earlier cycle
  // left in the vdir when its store or push failed.
  const VdirsyncerRun pulled = run_vdirsyncer(
      program, vdirsyncer_args(folder::kSyncConfigName, options, parts), folder, options.vdirsyncer_seconds);
  if (!pulled.done()) return refused(vdirsyncer_refusal(pulled, parts));

  Merged m;
  m.parts = parts;
  // Constructed even when the calendar is not synced, as later steps need it in scope; it is
  // opened only inside merge_calendar.
  calendar::CalendarFile calendar(paths.calendar);
  std::map<std::string, std::string> days;
  if (parts.calendar) {
    if (const base::Result<> merged =
            merge_calendar(paths.vdir, base, options, now, false, calendar, days, m.calendar);
        !merged)
      return refused({merged.reason()});
  }
  store::KeyedFile directory(paths.directory, phone::kRecordWidth, phone::kKeyWidth);
  std::map<std::string, phone::PhoneRecord> entries;
  if (parts.directory) {
    if (const base::Result<> merged =
            merge_entries(paths.contacts, directory_base, options, false, directory, entries, m.directory);
        !merged)
      return refused({merged.reason()});
  }
  // The last point where a cycle can be refused with no vdir or data file written by the merge. A
  // stop in one part holds back the other too, as the lines of both are joined.
  if (std::vector<std::string> lines = m.stops(); !lines.empty()) {
    lines.push_back(m.guard() ? std::string(kNothingChanged) +
                                    "; kivo-sync --allow-deletes lets the cycle delete them"
                              : std::string(kNothingChanged));
    return refused(lines);
  }
  // Both vdirs are written before either data file, so a failure here leaves KIVO.DAT and
  // KIVOPH.DAT as they were.
  if (parts.calendar) {
    if (const base::Result<> changed = change_vdir(paths.vdir, m.calendar.writes, m.calendar.removes);
        !changed)
      return refused({changed.reason(), std::string(kNothingChanged) + " in " + data_files(parts)});
  }
  if (parts.directory) {
    if (const base::Result<> changed = change_vdir(paths.contacts, m.directory.writes, m.directory.removes);
        !changed)
      return refused({changed.reason(), std::string(kNothingChanged) + " in " + data_files(parts)});
  }
  if (parts.calendar) {
    // `days` still holds the texts from before the merge, which is how the store tells a new
    // record from one to rewrite.
    if (const base::Result<> stored = store_days(calendar, m.calendar.days, days); !stored) {
      return refused({stored.reason(), std::string(kNothingChanged) + " in " + data_files(parts) +
                                           "; what the vdir took goes to the server at the next cycle"});
    }
    calendar.close();
  }
  // The two data files cannot be changed as one. If the directory's store fails after days were
  // stored, the result is kIncomplete; if no day needed storing, it is kFailed.
  const bool days_stored = parts.calendar && !m.calendar.days.empty();
  if (parts.directory) {
    // A failure returns before the push and before either base is written, so the next cycle
    // merges from the old bases.
    if (const base::Result<> stored = store_entries(directory, m.directory.entries, entries); !stored) {
      return refused(
          {stored.reason(), days_stored ? "KIVO.DAT took the server's changes; the directory's go at "
                                          "the next cycle"
                                        : std::string(kNothingChanged) + " in " + data_files(parts) +
                                              "; what the vdir took goes to the server at the next cycle"},
          days_stored ? kIncomplete : kFailed);
    }
    directory.close();
  }
  const bool stored_any = days_stored || (parts.directory && !m.directory.entries.empty());

  Said said;
  // Stays true when no vdir changed: the server then has nothing left to receive, and the cycle
  // counts as pushed.
  bool pushed = true;
  if (m.changes_vdir()) {
    const VdirsyncerRun push =
        run_vdirsyncer(program, vdirsyncer_args(folder::kSyncConfigName, options, parts), folder,
                       options.vdirsyncer_seconds);
    if (!push.done()) {
      pushed = false;
      said.err = failure_of(push).lines;
      // The line is put together in two steps: whether the data files took the server's changes,
      // then what becomes of Kivo's. With days and entries both synced it starts "KIVO.DAT and
      // KIVOPH.DAT took the server's changes; ".
      said.err.push_back(stored_any ? took_words(parts) + " the server's changes; "
                                    : std::string(kNothingChanged) + " in " + data_files(parts) + "; ");
      said.err.back() += "Kivo's changes go to the server at the next cycle";
    }
  }
  bool bases_written = true;
  if (parts.calendar) {
    MergePlan& plan = m.calendar;
    // The push may also bring in a newer version from the server, so the vdir is read again. A
    // pending change passes the test only if the push worked and the file holds exactly the text
    // written; an empty text stands for a removal, which passes when the file is gone.
    settle_pending(plan.base, plan.pending, [&](const Pending& p) {
      std::string now_there;
      const bool there = read_vdir_file(paths.vdir, p.href, now_there);
      return pushed && (p.text.empty() ? !there : there && now_there == p.text);
    });
    // Once true it stays true, so a later push that fails does not turn a working sync back into
    // one that never finished.
    plan.base.completed = base.completed || pushed;
    // The data files are already stored and are not rolled back. Without a new base the next cycle
    // has to recognise the items by content, and the directory's base is still written below.
    if (const base::Result<> written = write_base(paths.base, plan.base); !written) {
      said.err.push_back(written.reason());
      said.err.push_back("the next cycle pairs the items again by their day, half hour and text");
      bases_written = false;
    }
  }
  if (parts.directory) {
    DirectoryPlan& plan = m.directory;
    // Unlike the calendar's test, this one has no case for a removal: a missing file does not
    // pass.
    settle_directory_pending(plan.base, plan.pending, [&](const EntryPending& p) {
      std::string now_there;
      return pushed && read_vdir_file(paths.contacts, p.href, now_there) && now_there == p.text;
    });
    plan.base.completed = directory_base.completed || pushed;
    if (const base::Result<> written = write_directory_base(paths.directory_base, plan.base); !written) {
      said.err.push_back(written.reason());
      said.err.push_back("the next cycle pairs the cards and entries again by what they show");
      bases_written = false;
    }
  }
  if (!bases_written) {
    said.status = kFailed;
    return said;
  }
  report(said, m, "");
  // A failed push gives 3 if a data file took something and 1 if none did, and it is reported even
  // when the counts alone would be quiet.
  if (!pushed) {
    said.status = stored_any ? kIncomplete : kFailed;
    said.quiet = false;
  } else {
    said.status = m.not_placed() > 0 ? kIncomplete : kDone;
  }
  return said;
}

// Makes the folders, writes the configuration, lets vdirsyncer find the collections and only then
// writes the base of each part. An attempt that fails before that leaves no new base, so it can
// simply be run again.
Said set_up(const std::string& folder, const SetupOptions& options) {
  const Paths paths(folder);
  if (const auto odd = folder::odd_name_beside(folder, folder::kBySync))
    return refused({folder::odd_name_words(*odd)});
  const Parts parts{!options.url.empty(), !options.contacts_url.empty()};
  if (parts.calendar && store::name_exists(paths.base)) {
    return refused({"the sync is set up in this data folder already; to set it up anew, remove " +
                    std::string(folder::kSyncConfigName) + ", " + folder::kSyncBaseName + ", " +
                    folder::kSyncCalendarName + " and " + folder::kSyncStatusName});
  }
  if (parts.directory && store::name_exists(paths.directory_base)) {
    return refused({"the directory's sync is set up in this data folder already; to set it up anew, remove " +
                    std::string(folder::kSyncDirectoryBaseName) + " and " + folder::kSyncContactsName +
                    " and run kivo-sync --setup --contacts URL again"});
  }
  std::error_code error;
  std::vector<std::string> dirs = {paths.status};
  if (parts.calendar) dirs.push_back(paths.vdir);
  if (parts.directory) dirs.push_back(paths.contacts);
  for (const std::string& dir : dirs) {
    // A folder that is there already is not an error, which lets a second attempt pass, and lets
    // the second part share the status folder of the first.
    fs::create_directory(dir, error);
    if (error) return refused({"cannot make " + dir + ": " + error.message()});
  }
  // A part set up before keeps its pair; the one set up now takes its
  // place beside it.
  std::string config;
  // An existing configuration is kept only if a part has its base. One left by an attempt that
  // failed is not read, and is replaced by a fresh text.
  if (store::name_exists(paths.base) || store::name_exists(paths.directory_base)) {
    std::ifstream in(paths.config);
    std::stringstream text;
    text << in.rdbuf();
    if (!in) return refused({"cannot read " + paths.config});
    config = text.str();
  }
  // With both URLs given, the first call starts from "" and writes the head and the calendar's
  // pair; the second finds text there and adds the address book's. Both pairs get the same user
  // and password command.
  if (parts.calendar) config = with_calendar(config, {options.url, options.user, options.password_command});
  if (parts.directory)
    config = with_contacts(config, {options.contacts_url, options.user, options.password_command});
  // Writes beside the target and renames only after the data is synced, so a reader finds either
  // the old configuration or the whole new one.
  const auto write_file = [](const std::string& path, const std::string& text) -> store::SysResult<> {
    const store::SysResult<store::TempFile> temp = store::create_temp_beside(path);
    if (!temp) return base::fail(temp.cause());
    store::SysResult<> written = store::write_all(temp->fd, text);
    // Closes the file even when writing failed, so the descriptor is not leaked; the write's own
    // error is then the one reported.
    const store::SysResult<> closed = store::sync_and_close(temp->fd);
    if (written.ok()) written = closed;
    if (written.ok()) return store::rename_into_place(temp->path, path);
    (void)store::remove_if_there(temp->path);
    return written;
  };
  if (const store::SysResult<> written = write_file(paths.config, config); !written)
    return refused({"cannot write " + paths.config + ": " + written.cause().words()});
  // vdirsyncer refuses to sync a pair it has not discovered, so this has to succeed before the
  // first cycle. It also tests the address and the password command while the user is there.
  const VdirsyncerRun found =
      run_vdirsyncer(vdirsyncer_program(), discover_args(folder::kSyncConfigName, parts), folder,
                     options.vdirsyncer_seconds);
  if (!found.done()) {
    std::vector<std::string> lines = failure_of(found).lines;
    lines.push_back("the sync is not set up; try again once the server answers");
    return refused(lines);
  }
  Said said;
  if (parts.calendar) {
    // Years of 0 are stored as they are, and later cycles read them as a window that follows the
    // clock; the default worked out below is only for the message.
    Base base;
    base.since = options.since;
    base.until = options.until;
    if (const base::Result<> written = write_base(paths.base, base); !written)
      return refused({written.reason()});
    const Window window =
        base.since != 0 ? Window{base.since, base.until} : default_window(real_year_now(std::time(nullptr)));
    said.out.push_back("set up with " + options.url + ", the years " + std::to_string(window.first) + " to " +
                       std::to_string(window.last) +
                       (base.since != 0 ? "" : " (the window moves with the clock)") +
                       "; run kivo-sync for the first cycle");
  }
  if (parts.directory) {
    // An empty base makes the first cycle pair cards and entries by what they show.
    if (const base::Result<> written = write_directory_base(paths.directory_base, DirectoryBase{}); !written)
      return refused({written.reason()});
    said.out.push_back("set up the directory with " + options.contacts_url +
                       "; run kivo-sync for the first cycle");
  }
  return said;
}

}  // namespace kivo::sync
