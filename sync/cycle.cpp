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
#include "sync/merge.h"
#include "sync/vdir.h"
#include "sync/vdirsyncer.h"
#include "text/counted.h"

namespace kivo::sync {

namespace {

namespace fs = std::filesystem;

constexpr int kDone = 0;
constexpr int kFailed = 1;
constexpr int kIncomplete = 3;
constexpr const char* kNothingChanged = "nothing was changed";

struct Paths {
  explicit Paths(const std::string& folder)
      : config(folder::path_in(folder, folder::kSyncConfigName)),
        base(folder::path_in(folder, folder::kSyncBaseName)),
        vdir(folder::path_in(folder, folder::kSyncCalendarName)),
        status(folder::path_in(folder, folder::kSyncStatusName)),
        calendar(folder::path_in(folder, folder::kCalendarFileName)),
        marker(folder::path_in(folder, folder::kMarkerFileName)) {}
  std::string config, base, vdir, status, calendar, marker;
};

Said refused(std::vector<std::string> lines, int status = kFailed) {
  Said said;
  said.status = status;
  said.err = std::move(lines);
  return said;
}

std::string new_uid() {
  std::random_device random;
  char out[64];
  std::snprintf(out, sizeof out, "kivo-%08x%08x%08x%08x", random(), random(), random(), random());
  return out;
}

int real_year_now(std::time_t now) {
  std::tm tm{};
  localtime_r(&now, &tm);
  return tm.tm_year + 1900;
}

Window window_of(const Base& base, std::time_t now) {
  if (base.since != 0 && base.until != 0) return {base.since, base.until};
  return default_window(real_year_now(now));
}

// The days of the window that have a record.
base::Result<> read_days(calendar::CalendarFile& file, const Window& window,
                         std::map<std::string, std::string>& days) {
  const store::FileStatus status = file.scan("", [&](const std::string& record) {
    std::string key = record.substr(0, calendar::kDayKeyLength);
    if (window.holds_key(key)) {
      std::string text = record.substr(calendar::kDayKeyLength);
      text.resize(calendar::kDayTextLength, ' ');
      days.emplace(std::move(key), std::move(text));
    }
    return true;
  });
  if (status.ok() || status.at_end() || status.key_condition()) return base::Result<>::done();
  return base::Result<>::failed(exchange::open_failure(folder::kCalendarFileName, status));
}

// Stores the changed days in one change of KIVO.DAT.
base::Result<> store_days(calendar::CalendarFile& file, const std::map<std::string, std::string>& changed,
                          const std::map<std::string, std::string>& before) {
  if (changed.empty()) return base::Result<>::done();
  store::FileStatus status = file.keyed().begin_changes();
  for (auto it = changed.begin(); status.ok() && it != changed.end(); ++it) {
    const calendar::Stored stored = file.store(it->first, it->second, before.count(it->first) > 0);
    if (!stored) status = stored.cause().status;
  }
  if (status.ok()) status = file.keyed().commit_changes();
  if (status.ok()) return base::Result<>::done();
  if (file.keyed().in_changes()) file.keyed().abandon_changes();
  return base::Result<>::failed("storing the days in KIVO.DAT failed: " +
                                exchange::open_failure(folder::kCalendarFileName, status));
}

std::vector<std::string> vdirsyncer_args(const std::string& config, const CycleOptions& options) {
  std::vector<std::string> args = {"-c", config, "sync"};
  if (options.allow_deletes) args.push_back("--force-delete");
  args.push_back(kPairName);
  return args;
}

std::vector<std::string> vdirsyncer_refusal(const VdirsyncerRun& run) {
  VdirsyncerFailure failure = failure_of(run);
  if (failure.kind == VdirsyncerFailure::Kind::Emptied) {
    failure.lines.push_back(std::string(kNothingChanged) +
                            "; kivo-sync --allow-deletes deletes those items on the other side too, "
                            "kivo-sync --restore-server puts Kivo's items back on the server");
  } else {
    failure.lines.push_back(std::string(kNothingChanged) + " in KIVO.DAT");
  }
  return failure.lines;
}

void report(Said& said, const MergePlan& plan, const std::string& before) {
  said.out.push_back(before + counts_line(plan.counts));
  if (plan.counts.left_alone > 0) {
    said.out.push_back("  " +
                       text::counted(static_cast<std::size_t>(plan.counts.left_alone), "item", "items") +
                       " of the server left as they are (no event the calendar can show)");
  }
  for (const std::string& note : plan.notes) said.out.push_back("  " + note);
}

Said dry_run(const std::string& folder, const Paths& paths, const Base& base, const CycleOptions& options) {
  std::string temp = (fs::temp_directory_path() / "kivo-sync-XXXXXX").string();
  if (::mkdtemp(temp.data()) == nullptr)
    return refused({"cannot make a private folder for the dry run: " + std::string(std::strerror(errno))});
  struct Removed {
    std::string dir;
    ~Removed() {
      std::error_code ignored;
      fs::remove_all(dir, ignored);
    }
  } removed{temp};
  const std::string vdir = temp + "/vdir";
  const std::string status = temp + "/status";
  std::error_code error;
  fs::copy(paths.vdir, vdir, fs::copy_options::recursive, error);
  if (!error) fs::copy(paths.status, status, fs::copy_options::recursive, error);
  if (error) return refused({"cannot copy the vdir and its status for the dry run: " + error.message()});
  std::ifstream in(paths.config);
  std::stringstream config;
  config << in.rdbuf();
  if (!in) return refused({"cannot read " + std::string(folder::kSyncConfigName)});
  const std::string private_config = temp + "/config";
  std::ofstream(private_config) << dry_run_config(config.str(), vdir, status);
  // vdirsyncer keeps a digest of the configuration it found the calendar
  // by, so the private one is found again first.
  VdirsyncerRun pulled = run_vdirsyncer(vdirsyncer_program(), {"-c", private_config, "discover", kPairName},
                                        folder, options.vdirsyncer_seconds);
  if (pulled.done()) {
    pulled = run_vdirsyncer(vdirsyncer_program(), vdirsyncer_args(private_config, options), folder,
                            options.vdirsyncer_seconds);
  }
  if (!pulled.done()) return refused(vdirsyncer_refusal(pulled));
  std::vector<VdirFile> files;
  if (const base::Result<> read = read_vdir(vdir, files); !read) return refused({read.reason()});
  calendar::CalendarFile calendar(paths.calendar);
  const store::FileStatus opened = calendar.open_for_reading();
  if (!opened.ok()) return refused({exchange::open_failure(folder::kCalendarFileName, opened)});
  const std::time_t now = options.now != 0 ? options.now : std::time(nullptr);
  std::map<std::string, std::string> days;
  const base::Result<> read = read_days(calendar, window_of(base, now), days);
  calendar.close();
  if (!read) return refused({read.reason()});
  MergeInput input{
      &base, &days, &files, window_of(base, now), options.allow_deletes, now, [] { return new_uid(); }};
  const MergePlan plan = merge(input);
  Said said;
  if (!plan.stops.empty()) {
    said.status = kFailed;
    said.err = plan.stops;
    said.err.push_back("a cycle would stop here and change nothing");
    return said;
  }
  report(said, plan, "dry run, nothing was changed; a cycle would do: ");
  said.status = plan.counts.not_placed > 0 ? kIncomplete : kDone;
  return said;
}

}  // namespace

bool sync_completed(const std::string& folder) {
  Base base;
  return read_base(folder::path_in(folder, folder::kSyncBaseName), base).ok() && base.completed;
}

Said run_cycle(const std::string& folder, const CycleOptions& options) {
  const Paths paths(folder);
  if (const auto odd = folder::odd_name_beside(folder, folder::kBySync))
    return refused({folder::odd_name_words(*odd)});
  if (!store::name_exists(paths.base)) {
    return refused(
        {"the sync is not set up in this data folder: run kivo-sync --setup --calendar URL first"});
  }
  if (calendar::marker_says_just_deleted(paths.marker))
    return refused({"a deleted year is waiting to be put in place; run kivo-start first"});
  Base base;
  if (const base::Result<> read = read_base(paths.base, base); !read) {
    return refused({read.reason(), "remove " + std::string(folder::kSyncBaseName) +
                                       " to pair the items again by their day, half hour and text"});
  }
  if (options.dry_run) return dry_run(folder, paths, base, options);
  const std::time_t now = options.now != 0 ? options.now : std::time(nullptr);

  remove_vdir_leftovers(paths.vdir);
  store::remove_stale_temps(folder, [](std::string_view target) { return target == folder::kSyncBaseName; });
  if (options.restore_server) {
    const std::string items = folder::path_in(paths.status, std::string(kPairName) + ".items");
    if (const store::SysResult<> removed = store::remove_if_there(items); !removed)
      return refused({"cannot clear vdirsyncer's status " + items + ": " + removed.cause().words()});
  }
  const std::string program = vdirsyncer_program();
  const VdirsyncerRun pulled = run_vdirsyncer(program, vdirsyncer_args(folder::kSyncConfigName, options),
                                              folder, options.vdirsyncer_seconds);
  if (!pulled.done()) return refused(vdirsyncer_refusal(pulled));

  std::vector<VdirFile> files;
  if (const base::Result<> read = read_vdir(paths.vdir, files); !read) return refused({read.reason()});
  calendar::CalendarFile calendar(paths.calendar);
  const store::FileStatus opened = calendar.open();
  if (!opened.ok()) return refused({exchange::open_failure(folder::kCalendarFileName, opened)});
  const Window window = window_of(base, now);
  std::map<std::string, std::string> days;
  if (const base::Result<> read = read_days(calendar, window, days); !read) return refused({read.reason()});
  const MergeInput input{&base, &days, &files, window, options.allow_deletes, now, [] { return new_uid(); }};
  MergePlan plan = merge(input);
  if (!plan.stops.empty()) {
    std::vector<std::string> lines = plan.stops;
    lines.push_back(plan.guard ? std::string(kNothingChanged) +
                                     "; kivo-sync --allow-deletes lets the cycle delete them"
                               : std::string(kNothingChanged));
    return refused(lines);
  }
  if (const base::Result<> changed = change_vdir(paths.vdir, plan.writes, plan.removes); !changed)
    return refused({changed.reason(), std::string(kNothingChanged) + " in KIVO.DAT"});
  if (const base::Result<> stored = store_days(calendar, plan.days, days); !stored) {
    return refused(
        {stored.reason(), std::string(kNothingChanged) +
                              " in KIVO.DAT; what the vdir took goes to the server at the next cycle"});
  }
  calendar.close();

  Said said;
  bool pushed = true;
  if (plan.changes_vdir()) {
    const VdirsyncerRun push = run_vdirsyncer(program, vdirsyncer_args(folder::kSyncConfigName, options),
                                              folder, options.vdirsyncer_seconds);
    if (!push.done()) {
      pushed = false;
      said.err = failure_of(push).lines;
      said.err.push_back(plan.days.empty() ? std::string(kNothingChanged) + " in KIVO.DAT; "
                                           : "KIVO.DAT took the server's changes; ");
      said.err.back() += "Kivo's changes go to the server at the next cycle";
    }
  }
  settle_pending(plan.base, plan.pending, [&](const Pending& p) {
    std::string now_there;
    const bool there = read_vdir_file(paths.vdir, p.href, now_there);
    return pushed && (p.text.empty() ? !there : there && now_there == p.text);
  });
  plan.base.completed = base.completed || pushed;
  if (const base::Result<> written = write_base(paths.base, plan.base); !written) {
    said.err.push_back(written.reason());
    said.err.push_back("the next cycle pairs the items again by their day, half hour and text");
    said.status = kFailed;
    return said;
  }
  report(said, plan, "");
  if (!pushed) {
    said.status = plan.days.empty() ? kFailed : kIncomplete;
  } else {
    said.status = plan.counts.not_placed > 0 ? kIncomplete : kDone;
  }
  return said;
}

Said set_up(const std::string& folder, const SetupOptions& options) {
  const Paths paths(folder);
  if (const auto odd = folder::odd_name_beside(folder, folder::kBySync))
    return refused({folder::odd_name_words(*odd)});
  if (store::name_exists(paths.base)) {
    return refused({"the sync is set up in this data folder already; to set it up anew, remove " +
                    std::string(folder::kSyncConfigName) + ", " + folder::kSyncBaseName + ", " +
                    folder::kSyncCalendarName + " and " + folder::kSyncStatusName});
  }
  std::error_code error;
  for (const std::string& dir : {paths.vdir, paths.status}) {
    fs::create_directory(dir, error);
    if (error) return refused({"cannot make " + dir + ": " + error.message()});
  }
  const ServerSettings server{options.url, options.user, options.password_command};
  const auto write_file = [](const std::string& path, const std::string& text) -> store::SysResult<> {
    const store::SysResult<store::TempFile> temp = store::create_temp_beside(path);
    if (!temp) return base::fail(temp.cause());
    store::SysResult<> written = store::write_all(temp->fd, text);
    const store::SysResult<> closed = store::sync_and_close(temp->fd);
    if (written.ok()) written = closed;
    if (written.ok()) return store::rename_into_place(temp->path, path);
    (void)store::remove_if_there(temp->path);
    return written;
  };
  if (const store::SysResult<> written = write_file(paths.config, config_text(server)); !written)
    return refused({"cannot write " + paths.config + ": " + written.cause().words()});
  const VdirsyncerRun found =
      run_vdirsyncer(vdirsyncer_program(), {"-c", folder::kSyncConfigName, "discover", kPairName}, folder,
                     options.vdirsyncer_seconds);
  if (!found.done()) {
    std::vector<std::string> lines = failure_of(found).lines;
    lines.push_back("the sync is not set up; try again once the server answers");
    return refused(lines);
  }
  Base base;
  base.since = options.since;
  base.until = options.until;
  if (const base::Result<> written = write_base(paths.base, base); !written)
    return refused({written.reason()});
  Said said;
  const Window window =
      base.since != 0 ? Window{base.since, base.until} : default_window(real_year_now(std::time(nullptr)));
  said.out.push_back("set up with " + options.url + ", the years " + std::to_string(window.first) + " to " +
                     std::to_string(window.last) +
                     (base.since != 0 ? "" : " (the window moves with the clock)") +
                     "; run kivo-sync for the first cycle");
  return said;
}

}  // namespace kivo::sync
