// kivo-sync killed at every call that changes a file or a name, in a cycle
// of the directory with every kind of change on both sides (an edit, a
// rename, a delete and an add in KIVOPH.DAT; an edit, a rename, a delete and
// an add of cards; a conflict), then run again: the folder converges to what
// one whole cycle makes, with nothing lost or doubled, and a further cycle
// finds nothing to do. vdirsyncer is a stand-in that does nothing, so the
// kills fall in the merge's own writes: the cards, KIVOPH.DAT's one change,
// the directory's base.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "calendar/data_files.h"
#include "folder/data_folder.h"
#include "phone/phone_file.h"
#include "phone/phone_record.h"
#include "sync/card.h"
#include "sync/directory_base.h"
#include "sync/vdir.h"
#include "tests/support/crash_run.h"
#include "tests/support/directory_world.h"
#include "tests/support/files.h"
#include "tests/support/shell_run.h"
#include "tests/support/temp_dir.h"
#include "text/fixed_text.h"

namespace kivo::sync {
namespace {

namespace fs = std::filesystem;

// Checks that a sync cut short at any of these system calls can be completed by running it again.
// SetUp syncs a small folder until both sides agree, changes both sides without syncing, and keeps
// that as a template; one undisturbed cycle on a copy gives the reference. The test then takes a
// fresh copy of the template for each kill, moving the kill one call further on until a run ends
// by itself. Results are compared as the fields of entries and cards, not as bytes.
constexpr const char* kSyscalls[] = {"write",  "pwrite64", "fsync",  "fdatasync", "ftruncate",
                                     "unlink", "rename",   "openat", "mkdir"};
constexpr int kMaxCalls = 400;  // of one kind in one run; more means the program is stuck

// Both sides: KIVOPH.DAT's entries and the vdir's cards, each as it shows
// (the UIDs Kivo makes are random).
struct Sides {
  // A multiset and not a set, so that an entry written twice by a repeated cycle makes the sides
  // differ.
  std::multiset<std::string> entries;
  std::multiset<std::string> cards;
  bool operator==(const Sides&) const = default;
};

std::string describe(const Sides& s) {
  std::string out = "KIVOPH.DAT:\n";
  for (const std::string& e : s.entries) out += "  " + e + "\n";
  out += "vdir:\n";
  for (const std::string& c : s.cards) out += "  " + c + "\n";
  return out;
}

std::string vdir_of(const std::string& dir) { return folder::path_in(dir, folder::kSyncContactsName); }

// Trailing padding is dropped, so entries and cards are written in one layout; an empty comment
// leaves a closing bar, as in "SMITH|ANN SMITH|555-9001|".
std::string row(const std::string& locater, const std::string& name, const std::string& number,
                const std::string& comment) {
  return std::string(text::trim_right(locater)) + "|" + std::string(text::trim_right(name)) + "|" +
         std::string(text::trim_right(number)) + "|" + std::string(text::trim_right(comment));
}

Sides sides_of(const std::string& dir) {
  Sides s;
  phone::PhoneFile file(folder::path_in(dir, folder::kDirectoryFileName));
  EXPECT_TRUE(file.open_for_reading().ok());
  // The empty key starts the walk at the first entry. The loop ends the same way at the end of the
  // file and on a failed read, which is why read_failed is asked afterwards.
  for (phone::PhoneRecord r = file.find_at_or_after(""); r.found(); r = file.read_next())
    s.entries.insert(row(r.locater(), r.name.str(), r.number.str(), r.comment.str()));
  EXPECT_FALSE(file.read_failed());
  EXPECT_TRUE(file.close().ok());
  std::vector<VdirFile> files;
  EXPECT_TRUE(read_vdir(vdir_of(dir), files, kCardExtension).ok());
  for (const VdirFile& f : files) {
    // The card is counted whether or not it is usable, so a damaged one left in the vdir shows up
    // as a difference.
    const Card c = read_card(f.href, f.text);
    s.cards.insert(row(c.form.locater, c.form.name, c.form.number, c.form.comment));
  }
  return s;
}

testing::ShellOutcome sync_in(const std::string& dir) {
  // The time limit turns a hung sync into a failed status after 60 seconds instead of a hung test.
  // Standard error is joined to the output so that failure messages can show it.
  return testing::run_shell("KIVO_DATA=" + testing::shell_quoted(dir) + " timeout -s KILL 60 " +
                            testing::shell_quoted(testing::bin("kivo-sync")) + " 2>&1");
}

// KIVOPH.DAT changed as the directory's screens change it: `name` empty
// deletes the entry at `key`; `key` empty adds one under `locater`.
void set_entry(const std::string& dir, const std::string& key, const std::string& locater,
               const std::string& name, const std::string& number, const std::string& comment) {
  phone::PhoneFile file(folder::path_in(dir, folder::kDirectoryFileName));
  ASSERT_TRUE(file.open().ok());
  if (key.empty()) {
    ASSERT_TRUE(file.write(phone::PhoneRecord::make(locater, name, number, comment)).ok());
  } else if (name.empty()) {
    ASSERT_TRUE(file.remove(text::fit(key, phone::kKeyWidth)).ok());
  } else {
    const phone::PhoneRecord found = file.find_at_or_after(key);
    // The search gives the next entry when the key itself is missing, so without this check a
    // mistyped key would change someone else's entry.
    ASSERT_EQ(found.key.str(), text::fit(key, phone::kKeyWidth));
    const phone::PhoneRecord now = phone::PhoneRecord::make(found.locater(), name, number, comment);
    // The key is made of the locater key and the name, so a new name means a new key and the
    // record has to move: "GREENDORA GREEN" becomes "GREENDOROTHY GREEN". A change of number or
    // comment keeps the key and is a rewrite in place.
    ASSERT_TRUE((now.key == found.key ? file.rewrite(now) : file.move(found.key.str(), now)).ok());
  }
  ASSERT_TRUE(file.close().ok());
}

void put_card(const std::string& dir, const std::string& href, const std::string& text) {
  // Binary mode keeps the card's line ends as given. The stream is a temporary, so the file is
  // written out and closed by the end of the statement; a card already there is replaced.
  std::ofstream(folder::path_in(vdir_of(dir), href), std::ios::binary) << text;
}

// The vdir's card whose FN is `name`, with `from` put as `to`.
void edit_card(const std::string& dir, const std::string& name, const std::string& from,
               const std::string& to) {
  std::vector<VdirFile> files;
  ASSERT_TRUE(read_vdir(vdir_of(dir), files, kCardExtension).ok());
  for (const VdirFile& f : files) {
    // Cards are found by their FN line because those Kivo made have random UIDs. The line break
    // keeps a name from matching a longer one that begins with it.
    if (f.text.find("FN:" + name + "\r\n") == std::string::npos) continue;
    std::string text = f.text;
    const std::size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from << " in\n" << text;
    put_card(dir, f.href, text.replace(at, from.size(), to));
    return;
  }
  FAIL() << "no card of " << name;
}

class DirectoryKill : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping here also skips the test body, but TearDown still runs.
    if (!testing::have_strace()) GTEST_SKIP() << "strace is not installed";
    ASSERT_TRUE(work_.ok());
    ::setenv("KIVO_VDIRSYNCER", "/bin/true", 1);
    const std::string t = template_dir();
    fs::create_directories(t);
    ASSERT_TRUE(calendar::create_missing_data_files(t).ok());
    fs::create_directory(vdir_of(t));
    fs::create_directory(folder::path_in(t, folder::kSyncStatusName));
    std::ofstream(folder::path_in(t, folder::kSyncConfigName)) << "# a stand-in's\n";
    // With an empty base nothing counts as synced before, so the first cycle carries the four
    // entries to the vdir and the three cards to the directory.
    ASSERT_TRUE(
        write_directory_base(folder::path_in(t, folder::kSyncDirectoryBaseName), DirectoryBase{}).ok());
    set_entry(t, "", "SMITH", "ANN SMITH", "555-0001", "");
    set_entry(t, "", "BROWN", "CARL BROWN", "555-0002", "PLUMBER");
    set_entry(t, "", "GREEN", "DORA GREEN", "555-0003", "AUNT");
    set_entry(t, "", "BLACK", "EVE BLACK", "555-0004", "DENTIST");
    put_card(t, "c1.vcf",
             testing::phone_card("c1",
                                 "N:Jones;Bob;;;\r\nFN:Bob Jones\r\nTEL;TYPE=CELL:555-1111\r\n"
                                 "TEL;TYPE=HOME,PREF:555-2222\r\nNOTE:friend\r\nEMAIL:bob@example.org\r\n"));
    put_card(t, "c2.vcf", testing::phone_card("c2", "N:Zhou;Li;;;\r\nFN:Li Zhou\r\nTEL:555-0009\r\n"));
    put_card(t, "c3.vcf", testing::phone_card("c3", "N:Mann;Max;;;\r\nFN:Max Mann\r\nTEL:555-0010\r\n"));
    const testing::ShellOutcome first = sync_in(t);
    ASSERT_EQ(first.status, 0) << first.out;
    // Four entries and three cards make seven on the vdir's side once the first cycle has joined
    // them.
    ASSERT_EQ(sides_of(t).cards.size(), 7u) << describe(sides_of(t));

    // The changes the cycle under test meets, on both sides.
    set_entry(t, "SMITHANN SMITH", "", "ANN SMITH", "555-9001", "");
    // The empty name makes this the delete.
    set_entry(t, "BROWNCARL BROWN", "", "", "", "");
    set_entry(t, "GREENDORA GREEN", "", "DOROTHY GREEN", "555-0003", "AUNT");
    // Together with the edit of the EVE BLACK card below, this is the conflict: both sides change
    // the same comment, one to ORTHODONTIST and the other to Surgeon.
    set_entry(t, "BLACKEVE BLACK", "", "EVE BLACK", "555-0004", "ORTHODONTIST");
    set_entry(t, "", "WHITE", "FRED WHITE", "555-0005", "NEW IN KIVO");
    edit_card(t, "Bob Jones", "NOTE:friend", "NOTE:neighbour");
    fs::remove(folder::path_in(vdir_of(t), "c2.vcf"));
    edit_card(t, "Max Mann", "FN:Max Mann", "FN:Maximilian Mann");
    edit_card(t, "EVE BLACK", "NOTE:DENTIST", "NOTE:Surgeon");
    put_card(t, "c9.vcf", testing::phone_card("c9", "N:Diaz;Rosa;;;\r\nFN:Rosa Diaz\r\nTEL:555-0011\r\n"));

    // What one whole cycle makes of it.
    const std::string r = work_.file("reference");
    // The cycle runs on a copy, since the template must keep its unsynced changes for every kill.
    fs::copy(t, r, fs::copy_options::recursive);
    const testing::ShellOutcome whole = sync_in(r);
    ASSERT_EQ(whole.status, 0) << whole.out;
    reference_ = sides_of(r);
    // The reference is itself checked against a written-out list, or a wrong cycle would become
    // the measure for all the others. Seven less two deleted (CARL BROWN, Li Zhou), plus two added
    // (FRED WHITE, Rosa Diaz) and one for the conflict, gives eight; the card's version of EVE
    // BLACK is the one with the star.
    ASSERT_EQ(reference_.entries,
              (std::multiset<std::string>{
                  "SMITH|ANN SMITH|555-9001|", "GREEN|DOROTHY GREEN|555-0003|AUNT",
                  "BLACK|EVE BLACK|555-0004|ORTHODONTIST", "BLACK|*EVE BLACK|555-0004|SURGEON",
                  "WHITE|FRED WHITE|555-0005|NEW IN KIVO", "JONES|BOB JONES|555-2222|NEIGHBOUR",
                  "MANN|MAXIMILIAN MANN|555-0010|", "DIAZ|ROSA DIAZ|555-0011|"}))
        << describe(reference_) << whole.out;
    ASSERT_EQ(reference_.cards.size(), reference_.entries.size()) << describe(reference_);
  }
  // The variable belongs to the whole test process and would otherwise reach later tests.
  void TearDown() override { ::unsetenv("KIVO_VDIRSYNCER"); }

  std::string template_dir() const { return work_.file("template"); }

  testing::TempDir work_;
  Sides reference_;
};

TEST_F(DirectoryKill, AKillAtAnyCallAndARunAgainConvergeToOneWholeCycle) {
  const std::string dir = work_.file("run");
  int kills = 0;
  for (const char* syscall : kSyscalls) {
    SCOPED_TRACE(syscall);
    int when = 1;
    for (; when <= kMaxCalls; ++when) {
      // Each kill starts from the unsynced template, so no run builds on what an earlier one left.
      fs::remove_all(dir);
      fs::copy(template_dir(), dir, fs::copy_options::recursive);
      ::setenv("KIVO_DATA", dir.c_str(), 1);
      const int status =
          testing::run_killed_at({testing::bin("kivo-sync")}, syscall, when, work_.file("out"));
      ::unsetenv("KIVO_DATA");
      // A run that was not killed made fewer than `when` calls of this kind, so every earlier call
      // has had its kill. This last run must give the reference by itself.
      if (!testing::killed(status)) {
        EXPECT_TRUE(testing::ended_well(status)) << when;
        EXPECT_EQ(sides_of(dir), reference_) << describe(sides_of(dir));
        break;
      }
      ++kills;
      SCOPED_TRACE("killed at call " + std::to_string(when));
      // Checked before the second run, which could otherwise hide damage by writing the file
      // again.
      EXPECT_EQ(testing::integrity(folder::path_in(dir, folder::kDirectoryFileName)), "ok");
      const testing::ShellOutcome again = sync_in(dir);
      ASSERT_EQ(again.status, 0) << again.out;
      const Sides after = sides_of(dir);
      // The second run has to finish what the kill left undone without repeating what was already
      // done; a conflict copy made twice, for example, would add a row.
      ASSERT_EQ(after, reference_) << describe(after) << again.out;
      const testing::ShellOutcome quiet = sync_in(dir);
      // Equal sides do not show that the base was brought up to date. A stale base would make this
      // third run count changes again, so all its counts must be zero.
      EXPECT_NE(quiet.out.find("directory: to the server 0 added, 0 changed, 0 deleted; from the server 0 "
                               "added, 0 changed, 0 deleted; 0 kept both; 0 not placed"),
                std::string::npos)
          << quiet.out;
      EXPECT_EQ(sides_of(dir), reference_);
    }
    // Leaving the loop without a break puts `when` at 401, which fails here.
    EXPECT_LT(when, kMaxCalls) << "the run never ended";
  }
  // Guards against an empty success: if no kill took effect, each kind would pass on its first,
  // undisturbed run.
  EXPECT_GT(kills, 30);
  std::printf("kivo-sync killed %d times in the directory's cycle, at every call of %zu kinds\n", kills,
              std::size(kSyscalls));
}

}  // namespace
}  // namespace kivo::sync
