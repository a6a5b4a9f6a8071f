// Putting a fresh file in the place of a data file: the one way the storage
// replaces a file. The repair puts the file of the records it kept in the
// place of a damaged one and keeps that as KIVO.BAD, the year switch puts
// KIVONEW.DAT in the place of KIVO.DAT and keeps the old calendar as
// KIVO.BAK, and an empty file is made in the place of an empty or missing
// one the same way.
//
// The steps run in one order, which leaves the data file at every instant
// either the old file or the fresh one, each with its own journal and log,
// so that the same replacement run again after a crash at any step
// finishes it:
//   settle        the caller's look at the old file first (the year switch
//                 settles what a crash left beside it)
//   make fresh    the fresh file made and synced (the repair's kept
//                 records; an empty file under a temporary name)
//   write aside   what the caller sets aside, written (the repair's
//                 rejected records)
//   remove kept   an earlier file under the kept name goes, when that name
//                 holds an earlier replacement's old file (KIVO.BAK)
//   keep old      the old file linked to the kept name, or copied there
//                 under the kept name + ".tmp" where links fail; a run
//                 broken off may have kept it already, and another file
//                 under the kept name is never written over (EEXIST)
//   sync          the folder
//   side files    the old file's journal, log and log index go with it to
//                 the kept name, or are removed when it is not kept: they
//                 are never played into the fresh file
//   put fresh     the fresh file renamed over the data file: atomic
//   sync          the folder
//   finish        the caller's work once the fresh file is in place (the
//                 year switch removes its marker), and a sync
// A step the replacement has no work for is not run, and a test's hook
// never sees it. With no fresh file to make and none standing, the fresh
// file was put in place by an earlier run: only the caller's finish runs.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "base/result.h"

namespace kivo::store {

enum class ReplaceStep {
  Settle,
  MakeFresh,
  WriteAside,
  RemoveEarlierKept,
  KeepOld,
  SyncAfterKeep,
  MoveSideFiles,
  PutFreshInPlace,
  SyncAfterPut,
  Finish,
  SyncAfterFinish,
};

// What a test makes of a step before it runs: let it run, stop the
// replacement there (as a crash would), or make it fail. A failed KeepOld
// stands for a file system without hard links, so the old file is copied
// instead; any other step fails with EIO without running.
enum class StepAction { Run, Stop, Fail };
using ReplaceHook = std::function<StepAction(ReplaceStep)>;

// The caller's work at its steps; an empty one is no step.
using StepWork = std::function<base::SysResult<>()>;

struct Replacement {
  std::string target;  // the data file, "DIR/KIVO.DAT"
  // The fresh file ("DIR/KIVONEW.DAT", "DIR/KIVO.FIX"), whole and synced
  // once make_fresh has run; empty: a temporary beside the target, which
  // make_fresh fills and which is removed after a failure.
  std::string fresh;
  // Where the old file is kept ("DIR/KIVO.BAK"); empty: it is not kept.
  std::string keep_as;
  // What stands under keep_as is an earlier replacement's old file and
  // goes first (KIVO.BAK); otherwise it can only be this file, kept by a
  // run broken off (KIVO.BAD: replacement_blocked() names another).
  bool keep_replaces_earlier = false;
  // The fresh file only takes a name under which nothing stands (by
  // link()): the old file is missing, and nothing is kept or moved.
  bool only_where_nothing_is = false;

  StepWork settle;
  std::function<base::SysResult<>(const std::string& fresh)> make_fresh;
  StepWork write_aside;
  StepWork finish;
};

enum class Replaced {
  Done,            // the fresh file is in place
  AlreadyInPlace,  // an earlier run had put it there; the finish ran
};

struct ReplaceFailure {
  ReplaceStep step = ReplaceStep::MakeFresh;
  bool stopped = false;     // the hook stopped the replacement before the step
  base::SystemError error;  // of the step that failed
};

base::Result<Replaced, ReplaceFailure> replace_file(const Replacement& replacement,
                                                    const ReplaceHook& hook = {});

// The name that stands in the way of keeping the old file, when the kept
// name holds an earlier file than this one ("KIVO.BAD"), or side files of
// one stand under it ("KIVO.BAD-wal") that this file's own would land on.
std::optional<std::string> replacement_blocked(const Replacement& replacement);

// Whether a run broken off between moving the old file's journal or log to
// the kept name and putting the fresh file in place left them there: the
// old file, still in place, must be read through them, as the run read it.
bool side_files_left_with_kept(const Replacement& replacement);
// Puts them back beside the old file and syncs the folder.
base::SysResult<> take_back_side_files(const Replacement& replacement);

}  // namespace kivo::store
