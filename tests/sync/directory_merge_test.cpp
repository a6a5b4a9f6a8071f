// The directory's merge of KIVOPH.DAT with the vdir of cards against its
// base, in memory: a card becoming an entry, edits in Kivo touching only
// what the entry shows, a rename, a key already taken, conflicts, deletes,
// the guard, the first sync, and runs again after a crash between the
// writes of one cycle.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "sync/directory_merge.h"
#include "tests/support/directory_world.h"

namespace kivo::sync {
namespace {

using testing::DirectoryWorld;
using testing::phone_card;

const std::string kBobLines =
    "N:Jones;Bob;;;\r\nFN:Bob Jones\r\nTEL;TYPE=CELL:555-1111\r\nTEL;TYPE=HOME,PREF:555-2222\r\n"
    "ADR;TYPE=home:;;1 Main St;Town;;12345;\r\nPHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQSkZJRgABAQAAAQABAAD\r\n"
    "NOTE:friend\r\n";
const std::string kBob = "JONESBOB JONES";

std::vector<std::string> rows(std::initializer_list<std::string> list) { return list; }

// A world whose first cycle made Bob's card an entry.
DirectoryWorld synced_bob() {
  DirectoryWorld w;
  w.put("c1.vcf", phone_card("c1", kBobLines));
  const DirectoryPlan first = w.cycle();
  EXPECT_TRUE(first.stops.empty());
  EXPECT_EQ(first.counts.from_added, 1);
  return w;
}

// The card's text with one line put in place of another.
std::string with(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from << " in\n" << text;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

void phone_edit(DirectoryWorld& w, const std::string& href, const std::string& from, const std::string& to) {
  w.put(href, with(w.file(href)->text, from, to));
}

void expect_quiet(DirectoryWorld& w) {
  const DirectoryPlan again = w.cycle();
  EXPECT_EQ(again.counts, Counts{});
  EXPECT_TRUE(again.writes.empty());
  EXPECT_TRUE(again.removes.empty());
  EXPECT_TRUE(again.entries.empty());
}

TEST(DirectoryMerge, ACardFromThePhoneBecomesAnEntryAndNothingGoesBack) {
  DirectoryWorld w = synced_bob();
  EXPECT_EQ(w.shown(), rows({"JONESBOB JONES|BOB JONES|555-2222|FRIEND"}));
  // "Bob Jones" stands as BOB JONES: Kivo's own form is no change of the card.
  expect_quiet(w);
  EXPECT_EQ(w.file("c1.vcf")->text, phone_card("c1", kBobLines));
}

TEST(DirectoryMerge, AnEditInKivoChangesOnlyTheNumberItShows) {
  DirectoryWorld w = synced_bob();
  w.change(kBob, "BOB JONES", "555-9999", "FRIEND");
  const DirectoryPlan plan = w.cycle();
  EXPECT_EQ(plan.counts.to_changed, 1);
  // The other number, the address, the photo, and FN as the phone wrote it stay.
  EXPECT_EQ(w.file("c1.vcf")->text,
            phone_card("c1", with(kBobLines, "TEL;TYPE=HOME,PREF:555-2222", "TEL;TYPE=HOME,PREF:555-9999")));
  expect_quiet(w);
}

TEST(DirectoryMerge, ARenameInKivoIsTheSameCardRenamed) {
  struct Case {
    const char* id;
    const char* name;
    const char* number;
    const char* comment;
  };
  const Case cases[] = {
      {"the name", "ROBERT JONES", "555-2222", "FRIEND"},
      {"the name and the number", "ROBERT JONES", "555-7777", "FRIEND"},
      {"the name and the comment", "ROBERT JONES", "555-2222", "BROTHER"},
  };
  for (const Case& c : cases) {
    DirectoryWorld w = synced_bob();
    const std::string key = w.change(kBob, c.name, c.number, c.comment);
    ASSERT_NE(key, text::fit(kBob, phone::kKeyWidth)) << c.id;
    const DirectoryPlan plan = w.cycle();
    EXPECT_EQ(plan.counts.to_changed, 1) << c.id;
    EXPECT_EQ(plan.counts.to_added + plan.counts.to_deleted, 0) << c.id;
    ASSERT_EQ(w.vdir.size(), 1u) << c.id;
    EXPECT_EQ(w.vdir[0].href, "c1.vcf") << c.id;
    EXPECT_EQ(w.cards(), rows({std::string("JONES|ROBERT JONES|") + c.number + "|" + c.comment}))
        << c.id << "\n"
        << w.vdir[0].text;
    EXPECT_EQ(w.base.items.at("c1").key, key) << c.id;
    expect_quiet(w);
  }
  // Everything shown changed at once: a delete and an add.
  DirectoryWorld w = synced_bob();
  w.change(kBob, "ROBERT JONES", "555-7777", "BROTHER");
  const DirectoryPlan plan = w.cycle(true);
  EXPECT_EQ(plan.counts.to_deleted, 1);
  EXPECT_EQ(plan.counts.to_added, 1);
  EXPECT_EQ(w.file("c1.vcf"), nullptr);
  // A delete and an add under the same locater that share only a blank
  // comment are two people: the card of the one deleted, with whatever else
  // the phone keeps in it, does not become the new one's.
  DirectoryWorld blank;
  blank.put("c2.vcf",
            phone_card("c2", "N:Jones;Ann;;;\r\nFN:Ann Jones\r\nTEL:555-0001\r\nEMAIL:ann@example.org\r\n"));
  blank.cycle();
  blank.erase("JONESANN JONES");
  blank.add("jones", "carl jones", "555-0002", "");
  const DirectoryPlan two = blank.cycle(true);
  EXPECT_EQ(two.counts.to_deleted, 1);
  EXPECT_EQ(two.counts.to_added, 1);
  EXPECT_EQ(blank.file("c2.vcf"), nullptr);
  EXPECT_EQ(blank.cards(), rows({"JONES|CARL JONES|555-0002|"}));
}

TEST(DirectoryMerge, AKeyAlreadyTakenKeepsTheCardAsideUntilTheKeyIsFree) {
  DirectoryWorld w;
  w.add("jones", "bob jones", "555-0000", "work");  // another Bob Jones, in Kivo only
  w.put("c1.vcf", phone_card("c1", kBobLines));
  for (int n = 0; n < 2; ++n) {
    const DirectoryPlan plan = w.cycle();
    EXPECT_EQ(plan.counts.not_placed, 1) << n;
    ASSERT_EQ(plan.notes.size(), 1u) << n;
    EXPECT_EQ(plan.notes[0],
              "not placed: \"BOB JONES\" (JONES): another entry has its key; it is tried again "
              "next time");
    EXPECT_TRUE(plan.removes.empty()) << n;
    EXPECT_EQ(w.shown(), rows({"JONESBOB JONES|BOB JONES|555-0000|WORK"})) << n;
    EXPECT_EQ(w.cards(), rows({"JONES|BOB JONES|555-0000|WORK", "JONES|BOB JONES|555-2222|FRIEND"})) << n;
    ASSERT_EQ(w.base.items.count("c1"), 1u);
    EXPECT_FALSE(w.base.items.at("c1").placed());
  }
  // The other Bob deleted in Kivo: his card goes, and the phone's takes the key.
  w.erase(kBob);
  const DirectoryPlan plan = w.cycle(true);
  EXPECT_EQ(plan.counts.to_deleted, 1);
  EXPECT_EQ(plan.counts.from_added, 1);
  EXPECT_EQ(plan.counts.not_placed, 0);
  EXPECT_EQ(w.shown(), rows({"JONESBOB JONES|BOB JONES|555-2222|FRIEND"}));
  expect_quiet(w);
}

TEST(DirectoryMerge, TheSameFieldChangedDifferentlyOnBothSidesKeepsBoth) {
  DirectoryWorld w = synced_bob();
  phone_edit(w, "c1.vcf", "NOTE:friend", "NOTE:neighbour");
  w.change(kBob, "BOB JONES", "555-2222", "COLLEAGUE");
  const DirectoryPlan plan = w.cycle();
  EXPECT_EQ(plan.counts.kept_both, 1);
  EXPECT_EQ(w.shown(), rows({"JONES*BOB JONES|*BOB JONES|555-2222|NEIGHBOUR",
                             "JONESBOB JONES|BOB JONES|555-2222|COLLEAGUE"}));
  EXPECT_EQ(w.cards(), rows({"JONES|BOB JONES|555-2222|COLLEAGUE", "JONES|BOB JONES|555-2222|NEIGHBOUR"}));
  const VdirFile* copy = nullptr;
  for (const VdirFile& f : w.vdir) {
    if (f.href != "c1.vcf") copy = &f;
  }
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy->text.find("X-KIVO-CONFLICT-COPY-OF:c1\r\n"), std::string::npos);
  EXPECT_NE(copy->text.find("PHOTO;"), std::string::npos);  // the server's version whole
  EXPECT_NE(w.file("c1.vcf")->text.find("ADR;"), std::string::npos);
  expect_quiet(w);
  EXPECT_EQ(w.vdir.size(), 2u);
}

TEST(DirectoryMerge, ChangesOfDifferentFieldsOnBothSidesBothGoThrough) {
  DirectoryWorld w = synced_bob();
  phone_edit(w, "c1.vcf", "NOTE:friend", "NOTE:neighbour");
  w.change(kBob, "BOB JONES", "555-9999", "FRIEND");
  const DirectoryPlan plan = w.cycle();
  EXPECT_EQ(plan.counts.kept_both, 0);
  EXPECT_EQ(plan.counts.to_changed, 1);
  EXPECT_EQ(plan.counts.from_changed, 1);
  EXPECT_EQ(w.shown(), rows({"JONESBOB JONES|BOB JONES|555-9999|NEIGHBOUR"}));
  EXPECT_EQ(w.cards(), rows({"JONES|BOB JONES|555-9999|NEIGHBOUR"}));
  EXPECT_NE(w.file("c1.vcf")->text.find("NOTE:neighbour\r\n"), std::string::npos);  // as the phone wrote it
  expect_quiet(w);
  // A name changed on one side (the key changes with it) and another
  // field on the other: still one card and one entry.
  struct Case {
    const char* id;
    const char* kivo_name;
    const char* kivo_number;
    const char* kivo_comment;
    const char* phone_from;
    const char* phone_to;
    const char* shown;
  };
  const Case cases[] = {
      {"renamed on the phone, the number changed in Kivo", "BOB JONES", "555-9999", "FRIEND", "FN:Bob Jones",
       "FN:Robert Jones", "JONESROBERT JON|ROBERT JONES|555-9999|FRIEND"},
      {"renamed on the phone, the comment changed in Kivo", "BOB JONES", "555-2222", "BROTHER",
       "FN:Bob Jones", "FN:Robert Jones", "JONESROBERT JON|ROBERT JONES|555-2222|BROTHER"},
      {"renamed in Kivo, the number changed on the phone", "ROBERT JONES", "555-2222", "FRIEND",
       "PREF:555-2222", "PREF:555-7777", "JONESROBERT JON|ROBERT JONES|555-7777|FRIEND"},
  };
  for (const Case& c : cases) {
    DirectoryWorld both = synced_bob();
    phone_edit(both, "c1.vcf", c.phone_from, c.phone_to);
    both.change(kBob, c.kivo_name, c.kivo_number, c.kivo_comment);
    const DirectoryPlan merged = both.cycle();
    EXPECT_EQ(merged.counts.kept_both, 0) << c.id;
    EXPECT_EQ(merged.counts.to_added + merged.counts.to_deleted, 0) << c.id;
    EXPECT_EQ(both.shown(), rows({c.shown})) << c.id;
    ASSERT_EQ(both.vdir.size(), 1u) << c.id;
    const std::string shown = c.shown;
    EXPECT_EQ(both.cards(), rows({"JONES" + shown.substr(shown.find('|'))})) << c.id;
    expect_quiet(both);
  }
}

TEST(DirectoryMerge, ADeleteOnOneSideAndAChangeOnTheOtherBringsTheEntryBack) {
  {
    DirectoryWorld w = synced_bob();
    w.remove("c1.vcf");
    w.change(kBob, "BOB JONES", "555-9999", "FRIEND");
    const DirectoryPlan plan = w.cycle();
    EXPECT_EQ(plan.counts.to_added, 1);
    ASSERT_NE(w.file("c1.vcf"), nullptr);
    EXPECT_EQ(read_card("c1.vcf", w.file("c1.vcf")->text).uid, "c1");
    EXPECT_EQ(w.cards(), rows({"JONES|BOB JONES|555-9999|FRIEND"}));
    EXPECT_EQ(w.shown(), rows({"JONESBOB JONES|BOB JONES|555-9999|FRIEND"}));
    expect_quiet(w);
  }
  {
    // A conflict copy deleted on the phone while its entry was changed in
    // Kivo comes back under the card's own name: the mark is Kivo's, to
    // keep the two entries' keys apart, and stays in KIVOPH.DAT.
    DirectoryWorld w = synced_bob();
    phone_edit(w, "c1.vcf", "NOTE:friend", "NOTE:neighbour");
    w.change(kBob, "BOB JONES", "555-2222", "COLLEAGUE");
    ASSERT_EQ(w.cycle().counts.kept_both, 1);
    std::string copy;
    for (const VdirFile& f : w.vdir) {
      if (f.href != "c1.vcf") copy = f.href;
    }
    w.remove(copy);
    w.change("JONES*BOB JONES", "*BOB JONES", "555-2222", "OLD NEIGHBOUR");
    const DirectoryPlan plan = w.cycle();
    EXPECT_EQ(plan.counts.to_added, 1);
    EXPECT_EQ(w.cards(),
              rows({"JONES|BOB JONES|555-2222|COLLEAGUE", "JONES|BOB JONES|555-2222|OLD NEIGHBOUR"}));
    EXPECT_EQ(w.shown(), rows({"JONES*BOB JONES|*BOB JONES|555-2222|OLD NEIGHBOUR",
                               "JONESBOB JONES|BOB JONES|555-2222|COLLEAGUE"}));
    expect_quiet(w);
  }
  {
    // The same when the phone made the copy's card one Kivo cannot show (a
    // group): the new card written beside it carries the card's own name.
    DirectoryWorld w = synced_bob();
    phone_edit(w, "c1.vcf", "NOTE:friend", "NOTE:neighbour");
    w.change(kBob, "BOB JONES", "555-2222", "COLLEAGUE");
    ASSERT_EQ(w.cycle().counts.kept_both, 1);
    std::string copy;
    for (const VdirFile& f : w.vdir) {
      if (f.href != "c1.vcf") copy = f.href;
    }
    const std::string copy_uid = read_card(copy, w.file(copy)->text).uid;
    w.put(copy, phone_card(copy_uid, "FN:Friends\r\nKIND:group\r\nMEMBER:urn:uuid:c1\r\n"));
    w.change("JONES*BOB JONES", "*BOB JONES", "555-2222", "OLD NEIGHBOUR");
    const DirectoryPlan plan = w.cycle();
    EXPECT_EQ(plan.counts.kept_both, 1);
    std::vector<std::string> names;
    for (const VdirFile& f : w.vdir) {
      if (f.href != copy) names.push_back(read_card(f.href, f.text).form.name);
    }
    ASSERT_EQ(names.size(), 2u);
    for (const std::string& name : names) EXPECT_EQ(name.find('*'), std::string::npos) << name;
    EXPECT_EQ(w.shown(), rows({"JONES*BOB JONES|*BOB JONES|555-2222|OLD NEIGHBOUR",
                               "JONESBOB JONES|BOB JONES|555-2222|COLLEAGUE"}));
    const DirectoryPlan again = w.cycle();  // the group stays the server's, counted as left alone
    EXPECT_EQ(again.counts, (Counts{.left_alone = 1}));
    EXPECT_TRUE(again.writes.empty() && again.removes.empty() && again.entries.empty());
  }
  {
    DirectoryWorld w = synced_bob();
    w.erase(kBob);
    phone_edit(w, "c1.vcf", "NOTE:friend", "NOTE:neighbour");
    const DirectoryPlan plan = w.cycle();
    EXPECT_EQ(plan.counts.from_added, 1);
    EXPECT_EQ(w.shown(), rows({"JONESBOB JONES|BOB JONES|555-2222|NEIGHBOUR"}));
    expect_quiet(w);
  }
}

// Three people synced: Bob from the phone, Ann and Carl from Kivo.
DirectoryWorld three_synced() {
  DirectoryWorld w = synced_bob();
  w.add("smith", "ann smith", "555-0001", "");
  w.add("brown", "carl brown", "555-0002", "plumber");
  w.cycle();
  EXPECT_EQ(w.vdir.size(), 3u);
  return w;
}

TEST(DirectoryMerge, DeletedOnOneSideUnchangedOnTheOtherGoesOnBoth) {
  DirectoryWorld kivo = three_synced();
  kivo.erase("SMITHANN SMITH");
  EXPECT_EQ(kivo.cycle().counts.to_deleted, 1);
  EXPECT_EQ(kivo.cards(), rows({"BROWN|CARL BROWN|555-0002|PLUMBER", "JONES|BOB JONES|555-2222|FRIEND"}));

  DirectoryWorld phone = three_synced();
  phone.remove("c1.vcf");
  EXPECT_EQ(phone.cycle().counts.from_deleted, 1);
  EXPECT_EQ(phone.shown(),
            rows({"BROWNCARL BROWN|CARL BROWN|555-0002|PLUMBER", "SMITHANN SMITH|ANN SMITH|555-0001|"}));
}

TEST(DirectoryMerge, TheGuardStopsAMassDeleteOnEitherSideUntilAllowed) {
  DirectoryWorld kivo = three_synced();
  kivo.entries.clear();
  const DirectoryPlan stopped = kivo.cycle();
  ASSERT_TRUE(stopped.guard);
  EXPECT_EQ(stopped.stops[0], "the run would delete on the server 3 of the 3 entries of the directory:");
  EXPECT_EQ(stopped.stops.size(), 4u);
  EXPECT_EQ(kivo.vdir.size(), 3u);
  EXPECT_EQ(kivo.cycle(true).counts.to_deleted, 3);
  EXPECT_TRUE(kivo.vdir.empty());

  DirectoryWorld phone = three_synced();
  phone.vdir.clear();
  EXPECT_TRUE(phone.cycle().guard);
  EXPECT_EQ(phone.entries.size(), 3u);
  EXPECT_EQ(phone.cycle(true).counts.from_deleted, 3);
  EXPECT_TRUE(phone.entries.empty());
}

TEST(DirectoryMerge, TheFirstSyncWithTheSamePeopleOnBothSidesDoublesNothing) {
  DirectoryWorld w;
  w.add("jones", "bob jones", "555-2222", "friend");
  w.add("smith", "ann smith", "555-0001", "");
  w.put("c1.vcf", phone_card("c1", kBobLines));
  w.put("c2.vcf", phone_card("c2", "N:smith;ann\r\nFN:ann smith\r\nTEL:555-0001\r\n"));  // as ANN SMITH
  const DirectoryPlan plan = w.cycle();
  EXPECT_EQ(plan.counts, Counts{});
  EXPECT_EQ(w.vdir.size(), 2u);
  EXPECT_EQ(w.entries.size(), 2u);
  expect_quiet(w);
}

TEST(DirectoryMerge, GroupsAndCardsWithoutANameAreLeftToTheServer) {
  DirectoryWorld w;
  w.put("g.vcf", phone_card("g", "FN:Friends\r\nKIND:group\r\nMEMBER:urn:uuid:c1\r\n"));
  w.put("n.vcf", phone_card("n", "TEL:555\r\n"));
  const DirectoryPlan plan = w.cycle();
  EXPECT_EQ(plan.counts.left_alone, 2);
  EXPECT_TRUE(w.entries.empty());
  EXPECT_TRUE(plan.writes.empty());
}

TEST(DirectoryMerge, TwoCardsOfOneUidInTheVdirStopTheMerge) {
  DirectoryWorld w;
  w.put("a.vcf", phone_card("same", "FN:A\r\n"));
  w.put("b.vcf", phone_card("same", "FN:B\r\n"));
  const DirectoryPlan plan = w.merge();
  ASSERT_EQ(plan.stops.size(), 1u);
  EXPECT_EQ(plan.stops[0], "two cards of the vdir have the UID same: a.vcf and b.vcf");
}

// Bob's card kept twice by a conflict (the copy's entry "*BOB JONES"): the
// copy's href.
std::string copy_of_bob(DirectoryWorld& w) {
  phone_edit(w, "c1.vcf", "NOTE:friend", "NOTE:neighbour");
  w.change(kBob, "BOB JONES", "555-2222", "COLLEAGUE");
  EXPECT_EQ(w.cycle().counts.kept_both, 1);
  for (const VdirFile& f : w.vdir) {
    if (read_card(f.href, f.text).copy_of == "c1") return f.href;
  }
  ADD_FAILURE() << "no copy of Bob's card";
  return "";
}

// The changes a crash may fall among, each on a world of three people.
struct Changes {
  const char* id;
  std::function<void(DirectoryWorld&)> make;
};

const Changes kChanges[] = {
    {"an entry added in Kivo", [](DirectoryWorld& w) { w.add("green", "dora green", "555-0003", ""); }},
    {"a number changed in Kivo",
     [](DirectoryWorld& w) { w.change(kBob, "BOB JONES", "555-9999", "FRIEND"); }},
    {"a rename in Kivo", [](DirectoryWorld& w) { w.change(kBob, "ROBERT JONES", "555-2222", "FRIEND"); }},
    {"a card added on the phone",
     [](DirectoryWorld& w) {
       w.put("c9.vcf", phone_card("c9", "N:Zhou;Li\r\nFN:Li Zhou\r\nTEL:555-0009\r\n"));
     }},
    {"a note changed on the phone",
     [](DirectoryWorld& w) { phone_edit(w, "c1.vcf", "NOTE:friend", "NOTE:neighbour"); }},
    {"a rename on the phone",
     [](DirectoryWorld& w) { phone_edit(w, "c1.vcf", "FN:Bob Jones", "FN:Robert Jones"); }},
    {"a new family name on the phone",
     [](DirectoryWorld& w) { phone_edit(w, "c1.vcf", "N:Jones;Bob;;;", "N:Miller;Bob;;;"); }},
    {"a conflict",
     [](DirectoryWorld& w) {
       phone_edit(w, "c1.vcf", "NOTE:friend", "NOTE:neighbour");
       w.change(kBob, "BOB JONES", "555-2222", "COLLEAGUE");
     }},
    {"deleted on the phone, changed in Kivo",
     [](DirectoryWorld& w) {
       w.remove("c1.vcf");
       w.change(kBob, "BOB JONES", "555-9999", "FRIEND");
     }},
    {"a conflict copy renamed on the phone",
     [](DirectoryWorld& w) { phone_edit(w, copy_of_bob(w), "FN:Bob Jones", "FN:Robert Jones"); }},
    {"a conflict copy deleted on the phone, changed in Kivo",
     [](DirectoryWorld& w) {
       w.remove(copy_of_bob(w));
       w.change("JONES*BOB JONES", "*BOB JONES", "555-2222", "OLD NEIGHBOUR");
     }},
};

TEST(DirectoryMerge, ARunAgainAfterACrashBetweenTheWritesOfACycleConverges) {
  for (const Changes& c : kChanges) {
    DirectoryWorld whole = three_synced();
    c.make(whole);
    DirectoryWorld before = whole;
    ASSERT_TRUE(whole.cycle().stops.empty()) << c.id;
    // The vdir written, then also KIVOPH.DAT, and the crash before the base.
    for (int crash = 0; crash < 2; ++crash) {
      SCOPED_TRACE(std::string(c.id) + (crash == 0 ? ", after the vdir" : ", after KIVOPH.DAT"));
      DirectoryWorld w = before;
      const DirectoryPlan killed = w.merge();
      w.apply_vdir(killed);
      if (crash == 1) w.apply_entries(killed);
      const DirectoryPlan again = w.cycle();
      EXPECT_TRUE(again.stops.empty());
      EXPECT_EQ(w.shown(), whole.shown());
      EXPECT_EQ(w.cards(), whole.cards());
      EXPECT_EQ(w.vdir.size(), whole.vdir.size());
      expect_quiet(w);
    }
  }
}

TEST(DirectoryMerge, ARenameOnThePhoneToAKeyTakenSetsTheCardAsideAndLosesNothing) {
  DirectoryWorld w = three_synced();
  // Carl's card renamed on the phone to a name whose key Kivo's Ann holds.
  std::string carl;
  for (const VdirFile& f : w.vdir) {
    if (f.text.find("CARL BROWN") != std::string::npos) carl = f.href;
  }
  ASSERT_FALSE(carl.empty());
  phone_edit(w, carl, "X-KIVO-LOCATER:BROWN", "X-KIVO-LOCATER:SMITH");
  phone_edit(w, carl, "FN:CARL BROWN", "FN:ANN SMITH");
  const DirectoryPlan plan = w.cycle();
  EXPECT_EQ(plan.counts.not_placed, 1);
  EXPECT_TRUE(plan.removes.empty());
  EXPECT_EQ(w.shown(),
            rows({"JONESBOB JONES|BOB JONES|555-2222|FRIEND", "SMITHANN SMITH|ANN SMITH|555-0001|"}));
  EXPECT_EQ(w.vdir.size(), 3u);
  // Kivo's Ann deleted: her card goes, and the card set aside takes her key.
  w.erase("SMITHANN SMITH");
  EXPECT_EQ(w.cycle(true).counts.not_placed, 0);
  EXPECT_EQ(w.shown(),
            rows({"JONESBOB JONES|BOB JONES|555-2222|FRIEND", "SMITHANN SMITH|ANN SMITH|555-0002|PLUMBER"}));
}

}  // namespace
}  // namespace kivo::sync
