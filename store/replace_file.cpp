// Putting a fresh file in the place of a data file; see replace_file.h.
#include "store/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "store/durable_file.h"
#include "store/side_files.h"

namespace kivo::store {

namespace {

using base::SysResult;

bool is_symlink(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

bool same_file(const std::string& a, const std::string& b) {
  struct stat one {
  }, two{};
  return ::stat(a.c_str(), &one) == 0 && ::stat(b.c_str(), &two) == 0 && one.st_dev == two.st_dev &&
         one.st_ino == two.st_ino;
}

// The whole file at `path`; opened without waiting, so that a pipe under
// the name is never waited on.
bool read_whole(const std::string& path, std::string& bytes) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[1 << 16];
  ssize_t got;
  while ((got = ::read(fd, buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<std::size_t>(got));
  ::close(fd);
  return got == 0;
}

// A kept file is the old one linked, or a copy of its bytes where links fail.
bool same_file_or_bytes(const std::string& a, const std::string& b) {
  if (same_file(a, b)) return true;
  std::string one, two;
  return read_whole(a, one) && read_whole(b, two) && one == two;
}

std::string kept_temp(const Replacement& r) { return r.keep_as + ".tmp"; }

class Run {
 public:
  Run(const Replacement& replacement, const ReplaceHook& hook)
      : r_(replacement), hook_(hook), dir_(directory_of(replacement.target)) {}

  base::Result<Replaced, ReplaceFailure> go() {
    const bool making = static_cast<bool>(r_.make_fresh);
    // A fresh file that was given, not made, and is gone already stands in
    // the target's place: an earlier run got past putting it there.
    const bool put_already = !making && !name_exists(r_.fresh);
    if (!put_already) {
      if (r_.settle && !step(ReplaceStep::Settle, r_.settle)) return failure_;
      if (making && !make_fresh()) return failure_;
      if ((r_.write_aside && !step(ReplaceStep::WriteAside, r_.write_aside)) || !keep_old() ||
          !move_side_files_along() || !put_fresh()) {
        abandon();
        return failure_;
      }
    }
    if (r_.finish && (!step(ReplaceStep::Finish, r_.finish) ||
                      !step(ReplaceStep::SyncAfterFinish, [&] { return sync_directory(dir_); }))) {
      return failure_;
    }
    return put_already ? Replaced::AlreadyInPlace : Replaced::Done;
  }

 private:
  // Runs one step unless the hook stops or fails it; false ends the run.
  template <typename Body>
  bool step(ReplaceStep which, Body body) {
    const StepAction action = hook_ ? hook_(which) : StepAction::Run;
    if (action == StepAction::Stop) {
      failure_ = base::fail(ReplaceFailure{which, true, {}});
      return false;
    }
    refuse_link_ = action == StepAction::Fail && which == ReplaceStep::KeepOld;
    const SysResult<> done = action == StepAction::Fail && !refuse_link_ ? base::fail_errno(EIO) : body();
    if (done.ok()) return true;
    failure_ = base::fail(ReplaceFailure{which, false, done.cause()});
    return false;
  }

  bool make_fresh() {
    if (r_.fresh.empty()) {
      const SysResult<TempFile> temp = create_temp_beside(r_.target);
      if (!temp.ok()) {
        failure_ = base::fail(ReplaceFailure{ReplaceStep::MakeFresh, false, temp.cause()});
        return false;
      }
      ::close(temp->fd);
      fresh_ = temp->path;
      temporary_ = true;
    } else {
      fresh_ = r_.fresh;
    }
    if (step(ReplaceStep::MakeFresh, [&] { return r_.make_fresh(fresh_); })) return true;
    abandon();
    return false;
  }

  bool keep_old() {
    if (r_.keep_as.empty() || r_.only_where_nothing_is) return true;
    if (r_.keep_replaces_earlier && !step(ReplaceStep::RemoveEarlierKept, [&] {
          SysResult<> removed = remove_if_there(r_.keep_as);
          if (removed.ok()) removed = remove_if_there(kept_temp(r_));
          if (removed.ok()) removed = remove_side_files(r_.keep_as);
          return removed;
        })) {
      return false;
    }
    return step(ReplaceStep::KeepOld,
                [&] {
                  // Nothing old to keep, or kept already by a run a crash
                  // broke off; another file under the name is never
                  // written over.
                  if (!name_exists(r_.target)) return SysResult<>::done();
                  if (name_exists(r_.keep_as)) {
                    if (same_file_or_bytes(r_.keep_as, r_.target)) return SysResult<>::done();
                    if (!r_.keep_replaces_earlier) return SysResult<>(base::fail_errno(EEXIST));
                  }
                  return link_or_copy(r_.target, r_.keep_as, kept_temp(r_), !refuse_link_);
                }) &&
           step(ReplaceStep::SyncAfterKeep, [&] { return sync_directory(dir_); });
  }

  // What the engine keeps beside the old file goes with it, or goes: it
  // would be played into the fresh file once that took the old one's name.
  bool move_side_files_along() {
    if (r_.only_where_nothing_is) return true;
    return step(ReplaceStep::MoveSideFiles, [&] {
      return r_.keep_as.empty() ? remove_side_files(r_.target) : move_side_files(r_.target, r_.keep_as);
    });
  }

  bool put_fresh() {
    const std::string& fresh = fresh_.empty() ? r_.fresh : fresh_;
    const bool put = step(ReplaceStep::PutFreshInPlace, [&] {
      if (!r_.only_where_nothing_is) return base::sys_call(::rename(fresh.c_str(), r_.target.c_str()) == 0);
      // link() refuses to replace anything that appeared in the meantime.
      return base::sys_call(::link(fresh.c_str(), r_.target.c_str()) == 0);
    });
    if (!put) return false;
    if (temporary_) {
      // Its journal, if one is left, belongs to the name the file no longer has.
      if (r_.only_where_nothing_is) static_cast<void>(remove_if_there(fresh));
      static_cast<void>(remove_side_files(fresh));
      temporary_ = false;
    }
    return step(ReplaceStep::SyncAfterPut, [&] { return sync_directory(dir_); });
  }

  // A temporary made for the fresh file does not outlive a failed run.
  void abandon() {
    if (!temporary_) return;
    static_cast<void>(remove_if_there(fresh_));
    static_cast<void>(remove_side_files(fresh_));
    temporary_ = false;
  }

  const Replacement& r_;
  const ReplaceHook& hook_;
  const std::string dir_;
  std::string fresh_;
  bool temporary_ = false;
  bool refuse_link_ = false;
  base::Result<Replaced, ReplaceFailure> failure_ = base::fail(ReplaceFailure{});
};

}  // namespace

base::Result<Replaced, ReplaceFailure> replace_file(const Replacement& replacement, const ReplaceHook& hook) {
  return Run(replacement, hook).go();
}

std::optional<std::string> replacement_blocked(const Replacement& r) {
  if (r.keep_as.empty() || r.keep_replaces_earlier || r.only_where_nothing_is) return std::nullopt;
  const auto name_of = [](const std::string& path) { return path.substr(path.find_last_of('/') + 1); };
  if (name_exists(r.keep_as)) {
    if (same_file_or_bytes(r.keep_as, r.target)) return std::nullopt;
    return name_of(r.keep_as);
  }
  // Side files of an earlier kept file standing without it would pair with
  // this one kept in its place, and its own would land on them. A run
  // broken off after keeping this file moved its own there already.
  const std::vector<std::string> in_way = side_file_paths(r.keep_as);
  if (!in_way.empty()) return name_of(in_way.front());
  return std::nullopt;
}

bool side_files_left_with_kept(const Replacement& r) {
  if (r.keep_as.empty() || !name_exists(r.keep_as) || is_symlink(r.target) ||
      !same_file_or_bytes(r.keep_as, r.target)) {
    return false;
  }
  const SideFiles kept = side_files_of(r.keep_as), here = side_files_of(r.target);
  return (kept.journal && !here.journal) || (kept.log && !here.log);
}

base::SysResult<> take_back_side_files(const Replacement& r) {
  const SysResult<> moved = move_missing_side_files(r.keep_as, r.target);
  if (!moved.ok()) return moved;
  return sync_directory(directory_of(r.target));
}

}  // namespace kivo::store
