// The storage's replacement of a data file: what stands in the folder after
// a whole replacement of each kind, after one stopped before any of its
// steps and run again, after a failed step, and the questions a run after a
// crash asks (what is in the way, what a broken-off run left with the kept
// file). The files are plain bytes: a replacement does not read them.
#include "store/replace_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace kivo::store {
namespace {

namespace fs = std::filesystem;
using kivo::testing::read_bytes;
using kivo::testing::TempDir;
using kivo::testing::write_bytes;

// Every name in the folder with its bytes.
std::map<std::string, std::string> folder(const TempDir& dir) {
  std::map<std::string, std::string> out;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    out[entry.path().filename().string()] = read_bytes(entry.path().string()).value_or("<not a file>");
  }
  return out;
}

struct Kind {
  const char* id;
  bool made;              // the fresh file is made under a temporary name; else it is given (NEW)
  bool kept;              // the old file is kept as OLD.BAK
  bool replaces_earlier;  // ... and an earlier OLD.BAK, its half copy and its log go first
};

void PrintTo(const Kind& kind, std::ostream* out) { *out << kind.id; }

constexpr Kind kKinds[] = {
    {"given fresh, old kept", false, true, false},
    {"given fresh, old kept over an earlier one", false, true, true},
    {"made fresh, old kept", true, true, false},
    {"made fresh, nothing kept", true, false, false},
};

class ReplaceFile : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.ok());
    write_bytes(path("DATA"), "old file");
    write_bytes(path("DATA-journal"), "old journal");
    write_bytes(path("DATA-wal"), "old log");
    if (!GetParam().made) write_bytes(path("NEW"), "fresh file");
    if (GetParam().replaces_earlier) {
      write_bytes(path("OLD.BAK"), "an earlier old file");
      write_bytes(path("OLD.BAK.tmp"), "half a copy");
      write_bytes(path("OLD.BAK-wal"), "the earlier one's log");
    }
  }

  std::string path(const std::string& name) const { return dir_.file(name); }

  Replacement replacement() {
    Replacement r;
    r.target = path("DATA");
    if (!GetParam().made) {
      r.fresh = path("NEW");
    } else {
      r.make_fresh = [this](const std::string& fresh) {
        ++made_;
        write_bytes(fresh, "fresh file");
        return base::SysResult<>::done();
      };
    }
    if (GetParam().kept) r.keep_as = path("OLD.BAK");
    r.keep_replaces_earlier = GetParam().replaces_earlier;
    r.finish = [this] {
      ++finished_;
      return base::SysResult<>::done();
    };
    return r;
  }

  // What a whole replacement leaves.
  std::map<std::string, std::string> whole() const {
    std::map<std::string, std::string> out{{"DATA", "fresh file"}};
    if (GetParam().kept) {
      out.insert({{"OLD.BAK", "old file"}, {"OLD.BAK-journal", "old journal"}, {"OLD.BAK-wal", "old log"}});
    }
    return out;
  }

  TempDir dir_;
  int made_ = 0;
  int finished_ = 0;
};

TEST_P(ReplaceFile, PutsTheFreshFileInPlaceAndKeepsOrRemovesTheOldOneWithItsSideFiles) {
  const auto replaced = replace_file(replacement());
  ASSERT_TRUE(replaced.ok()) << static_cast<int>(replaced.cause().step);
  EXPECT_EQ(*replaced, Replaced::Done);
  EXPECT_EQ(folder(dir_), whole());
  EXPECT_EQ(finished_, 1);
  if (GetParam().kept) {
    struct stat old {};
    ASSERT_EQ(::stat(path("OLD.BAK").c_str(), &old), 0);
    EXPECT_EQ(old.st_nlink, 1u) << "the old file's own name is gone, only the kept one holds it";
  }
}

TEST_P(ReplaceFile, StoppedBeforeAnyStepTheDataFileIsOldOrFreshAndARunAgainFinishes) {
  std::vector<ReplaceStep> steps;
  ASSERT_TRUE(replace_file(replacement(), [&](ReplaceStep step) {
                steps.push_back(step);
                return StepAction::Run;
              }).ok());
  ASSERT_FALSE(steps.empty());
  for (const ReplaceStep stop : steps) {
    SCOPED_TRACE(static_cast<int>(stop));
    for (const auto& entry : fs::directory_iterator(dir_.path())) fs::remove(entry.path());
    SetUp();
    made_ = finished_ = 0;
    const auto stopped = replace_file(
        replacement(), [&](ReplaceStep now) { return now == stop ? StepAction::Stop : StepAction::Run; });
    ASSERT_FALSE(stopped.ok());
    EXPECT_TRUE(stopped.cause().stopped);
    EXPECT_EQ(stopped.cause().step, stop);
    const std::string now = read_bytes(path("DATA")).value_or("<none>");
    EXPECT_EQ(now, stop > ReplaceStep::PutFreshInPlace ? "fresh file" : "old file");
    // The old file's side files are beside it, or beside its kept copy:
    // never beside the fresh file.
    EXPECT_FALSE(now == "fresh file" && fs::exists(path("DATA-wal")));
    // Without a kept copy the file's journal is removed before the fresh
    // file takes its name, so a run again finds it gone; kept, a run again
    // reads the file through the journal and log moved with the copy.
    Replacement again = replacement();
    if (GetParam().kept && side_files_left_with_kept(again)) {
      ASSERT_TRUE(take_back_side_files(again).ok());
    }
    const auto finished = replace_file(again);
    const bool put_before = stop > ReplaceStep::PutFreshInPlace;
    if (put_before && GetParam().made && GetParam().kept) {
      // A fresh file made again finds the old one kept already under the
      // name the file in place would take: nothing is written over it.
      ASSERT_FALSE(finished.ok());
      EXPECT_EQ(finished.cause().step, ReplaceStep::KeepOld);
      EXPECT_EQ(finished.cause().error.number, EEXIST);
    } else {
      ASSERT_TRUE(finished.ok());
      EXPECT_EQ(*finished, put_before && !GetParam().made ? Replaced::AlreadyInPlace : Replaced::Done);
    }
    EXPECT_EQ(folder(dir_), whole());
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, ReplaceFile, ::testing::ValuesIn(kKinds), [](const auto& one) {
  std::string name = one.param.id;
  for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
});

class ReplaceFileCase : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.ok()); }
  std::string path(const std::string& name) const { return dir_.file(name); }
  Replacement kept_as_bad() const {
    Replacement r;
    r.target = path("DATA");
    r.fresh = path("FIX");
    r.keep_as = path("BAD");
    return r;
  }
  TempDir dir_;
};

TEST_F(ReplaceFileCase, WhereLinksFailTheOldFileIsCopiedUnderItsKeptName) {
  write_bytes(path("DATA"), "old file");
  write_bytes(path("FIX"), "fresh file");
  write_bytes(path("BAD.tmp"), "a half copy of an earlier run");
  const auto replaced = replace_file(kept_as_bad(), [](ReplaceStep step) {
    return step == ReplaceStep::KeepOld ? StepAction::Fail : StepAction::Run;
  });
  ASSERT_TRUE(replaced.ok());
  EXPECT_EQ(folder(dir_), (std::map<std::string, std::string>{{"DATA", "fresh file"}, {"BAD", "old file"}}));
}

TEST_F(ReplaceFileCase, AFailedStepLeavesTheOldFileAndNamesTheStepAndItsError) {
  write_bytes(path("DATA"), "old file");
  write_bytes(path("FIX"), "fresh file");
  const auto failed = replace_file(kept_as_bad(), [](ReplaceStep step) {
    return step == ReplaceStep::PutFreshInPlace ? StepAction::Fail : StepAction::Run;
  });
  ASSERT_FALSE(failed.ok());
  EXPECT_FALSE(failed.cause().stopped);
  EXPECT_EQ(failed.cause().step, ReplaceStep::PutFreshInPlace);
  EXPECT_EQ(failed.cause().error.number, EIO);
  EXPECT_EQ(read_bytes(path("DATA")), "old file");
  EXPECT_EQ(read_bytes(path("FIX")), "fresh file") << "a fresh file that was given stays for the next run";
}

TEST_F(ReplaceFileCase, AFreshFileThatCannotBeMadeLeavesNoTemporary) {
  write_bytes(path("DATA"), "old file");
  Replacement r;
  r.target = path("DATA");
  r.make_fresh = [](const std::string& fresh) {
    write_bytes(fresh, "half");
    return base::SysResult<>(base::fail_errno(ENOSPC));
  };
  const auto failed = replace_file(r);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.cause().step, ReplaceStep::MakeFresh);
  EXPECT_EQ(failed.cause().error.number, ENOSPC);
  EXPECT_EQ(folder(dir_), (std::map<std::string, std::string>{{"DATA", "old file"}}));
}

TEST_F(ReplaceFileCase, OnlyWhereNothingIsTheFreshFileNeverReplacesWhatAppeared) {
  Replacement r;
  r.target = path("DATA");
  r.only_where_nothing_is = true;
  r.make_fresh = [](const std::string& fresh) {
    write_bytes(fresh, "fresh file");
    return base::SysResult<>::done();
  };
  write_bytes(path("DATA-wal"), "a log the new file must not meet");
  ASSERT_TRUE(replace_file(r).ok());
  EXPECT_EQ(folder(dir_), (std::map<std::string, std::string>{
                              {"DATA", "fresh file"}, {"DATA-wal", "a log the new file must not meet"}}))
      << "made where nothing was, and nothing beside it touched";

  write_bytes(path("DATA"), "appeared meanwhile");
  const auto refused = replace_file(r);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.cause().step, ReplaceStep::PutFreshInPlace);
  EXPECT_EQ(refused.cause().error.number, EEXIST);
  EXPECT_EQ(read_bytes(path("DATA")), "appeared meanwhile");
  EXPECT_EQ(folder(dir_).size(), 2u) << "no temporary left";
}

TEST_F(ReplaceFileCase, WhatStandsInTheWayOfKeepingTheOldFileIsNamed) {
  write_bytes(path("DATA"), "old file");
  const struct {
    const char* id;
    std::map<std::string, std::string> beside;
    std::optional<std::string> in_way;
  } cases[] = {
      {"nothing", {}, std::nullopt},
      {"this file, kept by a run broken off", {{"BAD", "old file"}}, std::nullopt},
      {"an earlier file", {{"BAD", "an earlier damaged file"}}, "BAD"},
      {"an earlier file's log without it", {{"BAD-wal", "an earlier log"}}, "BAD-wal"},
      {"this file's log, moved by a run broken off",
       {{"BAD", "old file"}, {"BAD-wal", "its log"}},
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    for (const char* name : {"BAD", "BAD-wal"}) fs::remove(path(name));
    for (const auto& [name, bytes] : c.beside) write_bytes(path(name), bytes);
    EXPECT_EQ(replacement_blocked(kept_as_bad()), c.in_way);
  }
}

// A run stopped after the old file's log went with its kept copy: the old
// file still stands in place and is read through the log put back.
TEST_F(ReplaceFileCase, ALogMovedWithTheKeptCopyByARunBrokenOffIsTakenBack) {
  write_bytes(path("DATA"), "old file");
  write_bytes(path("DATA-wal"), "its log");
  write_bytes(path("FIX"), "fresh file");
  EXPECT_FALSE(side_files_left_with_kept(kept_as_bad()));
  ASSERT_FALSE(replace_file(kept_as_bad(), [](ReplaceStep step) {
                 return step == ReplaceStep::PutFreshInPlace ? StepAction::Stop : StepAction::Run;
               }).ok());
  ASSERT_EQ(read_bytes(path("BAD-wal")), "its log");
  EXPECT_TRUE(side_files_left_with_kept(kept_as_bad()));
  ASSERT_TRUE(take_back_side_files(kept_as_bad()).ok());
  EXPECT_EQ(read_bytes(path("DATA-wal")), "its log");
  EXPECT_FALSE(fs::exists(path("BAD-wal")));
  EXPECT_FALSE(side_files_left_with_kept(kept_as_bad()));
  // Once the fresh file is in place, the kept copy's log is its own.
  ASSERT_TRUE(replace_file(kept_as_bad()).ok());
  EXPECT_FALSE(side_files_left_with_kept(kept_as_bad()));
}

}  // namespace
}  // namespace kivo::store
