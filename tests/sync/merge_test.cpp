// The merge of KIVO.DAT with the vdir against the base, in memory: each
// change on one side, on both, moves, conflicts, the guard, the window, and
// runs again after a crash between the writes of one cycle.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "sync/merge.h"
#include "tests/support/sync_world.h"

namespace kivo::sync {
namespace {

using testing::phone_event;
using testing::SyncWorld;

// Day keys are written YYMMDD, so 4 January 2027 is 270104. The same key opens the strings that
// appointments() gives back, as in "270104 41 A- Lunch": the day, the line, then the text.
constexpr const char* kMonday = "270104";  // 4 January 2027
constexpr const char* kTuesday = "270105";

// Line 41 is 10:00AM, 43 10:30AM, 45 11:00AM, 37 9:00AM, 39 9:30AM.
std::string at(const std::string& value) { return ":" + value; }

// A world whose first cycle paired `summary` at 10:10-13:10 on Monday.
SyncWorld synced_lunch(const std::string& more = "") {
  // The start at 10:10 is off the half hour on purpose: the line can show 10:00 at best, so a test
  // can tell whether the ten minutes survive an edit or a move. Whatever is passed in `more` must
  // be whole property lines ending in CRLF.
  SyncWorld w;
  w.put("u1.ics", phone_event("u1", "Lunch", at("20270104T101000"), at("20270104T131000"), more));
  const MergePlan first = w.cycle();
  // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and do not compile
  // in a function that returns one.
  EXPECT_TRUE(first.stops.empty());
  return w;
}

// The CRLF ties the match to the end of a line, so "SUMMARY:Lunch" is not found in "SUMMARY:Lunch
// with Ann". The beginning is not tied, and a property folded over two lines does not match.
bool has_line(const std::string& text, const std::string& line) {
  return text.find(line + "\r\n") != std::string::npos;
}

TEST(SyncMerge, AnEventOfTheServerStandsAtItsHalfHourAndNothingGoesBack) {
  SyncWorld w = synced_lunch();
  EXPECT_EQ(w.appointments(), std::vector<std::string>{"270104 41 A- Lunch"});
  // A single event is filed in the base under its UID, u1, and not under its file name u1.ics.
  ASSERT_EQ(w.base.items.count("u1"), 1u);
  const MergePlan again = w.cycle();
  EXPECT_EQ(again.counts, Counts{});
  EXPECT_TRUE(again.writes.empty());
  EXPECT_TRUE(again.days.empty());
}

TEST(SyncMerge, AnEditInKivoChangesOnlyTheSummaryOfTheServersFile) {
  const std::string more =
      "DESCRIPTION:Bring the contract\\, signed\r\nBEGIN:VALARM\r\nACTION:DISPLAY\r\nSUMMARY:alarm text\r\n"
      "TRIGGER:-PT15M\r\nEND:VALARM\r\n";
  SyncWorld w = synced_lunch(more);
  const std::string before = w.file("u1.ics")->text;
  w.set_line(kMonday, 41, "A- Lunch with Ann");
  const MergePlan plan = w.cycle();
  EXPECT_EQ(plan.counts.to_changed, 1);
  const std::string after = w.file("u1.ics")->text;
  std::string expected = before;
  // 15 is the length of "SUMMARY:Lunch" with its CRLF: 8 + 5 + 2. The expected text is built from
  // the file as it was, so the comparison that follows also catches a lost alarm, a changed escape
  // or a reordered property.
  expected.replace(expected.find("SUMMARY:Lunch\r\n"), 15, "SUMMARY:Lunch with Ann\r\n");
  EXPECT_EQ(after, expected);
  EXPECT_TRUE(has_line(after, "SUMMARY:alarm text"));  // the alarm's own summary is not the event's
  EXPECT_EQ(w.cycle().counts, Counts{});
}

// Two lines make a half hour, so the shift is the difference in lines halved, plus whole days.
// From 41 to 37 is two half hours back: on the next day 10:10 becomes 9:10, and the end goes from
// 13:10 to 12:10. The ten minutes stay.
TEST(SyncMerge, AMoveInKivoMovesTheStartByTheHalfHoursOfTheLine) {
  struct Case {
    const char* id;
    std::string key;
    int line;
    const char* start;
    const char* end;
  };
  const Case cases[] = {
      {"half an hour on", kMonday, 43, "DTSTART:20270104T104000", "DTEND:20270104T134000"},
      {"the next day", kTuesday, 41, "DTSTART:20270105T101000", "DTEND:20270105T131000"},
      {"the next day, an hour back", kTuesday, 37, "DTSTART:20270105T091000", "DTEND:20270105T121000"},
  };
  for (const Case& c : cases) {
    SyncWorld w = synced_lunch();
    // Kivo has no move of its own: a line goes blank and the same text turns up elsewhere. The
    // merge has to join the two into one change, or the event would be deleted and made anew,
    // losing what Kivo does not show.
    w.set_line(kMonday, 41, "");
    w.set_line(c.key, c.line, "A- Lunch");
    const MergePlan plan = w.cycle();
    EXPECT_EQ(plan.counts.to_changed, 1) << c.id;
    EXPECT_EQ(plan.counts.to_added + plan.counts.to_deleted, 0) << c.id;
    EXPECT_TRUE(has_line(w.file("u1.ics")->text, c.start)) << c.id << "\n" << w.file("u1.ics")->text;
    EXPECT_TRUE(has_line(w.file("u1.ics")->text, c.end)) << c.id;
    EXPECT_EQ(w.vdir.size(), 1u) << c.id;
  }
}

TEST(SyncMerge, AMoveIsMeasuredFromTheLineTheBaseRecordsNotFromTheStart) {
  SyncWorld w;
  // 9:00 is full, so the phone's 9:00 event stands on the 9:30 line.
  w.set_line(kMonday, 37, "A- Standup");
  w.set_line(kMonday, 38, "A- Coffee");
  w.put("u1.ics", phone_event("u1", "Review", at("20270104T090000"), at("20270104T093000")));
  const MergePlan first = w.cycle();
  // The comparison covers just the first nine characters, the length of "A- Review", so what
  // follows the text on the line does not matter.
  ASSERT_EQ(w.line(kMonday, 39).substr(0, 9), "A- Review");
  EXPECT_EQ(first.notes.size(), 1u);  // moved, its half hour being full
  // The line down by one half hour: the event by half an hour, not to 9:30.
  w.set_line(kMonday, 39, "");
  w.set_line(kMonday, 41, "A- Review");
  w.cycle();
  EXPECT_TRUE(has_line(w.file("u1.ics")->text, "DTSTART:20270104T093000")) << w.file("u1.ics")->text;
}

// A vanished line is paired with a new one by its text. With both the place and the text
// different, nothing ties Dinner to Lunch, so the old item goes and a new one is made.
TEST(SyncMerge, TextChangedAndMovedAtOnceIsADeleteAndAnAdd) {
  SyncWorld w = synced_lunch();
  w.set_line(kMonday, 41, "");
  w.set_line(kTuesday, 41, "A- Dinner");
  // The one item of the window is deleted, 1 of 1, which is more than half. Without `true` the
  // guard would stop the cycle.
  const MergePlan plan = w.cycle(true);
  EXPECT_EQ(plan.counts.to_deleted, 1);
  EXPECT_EQ(plan.counts.to_added, 1);
  ASSERT_EQ(w.vdir.size(), 1u);
  // The new appointment gets a file name of its own; the old file is not taken over for it.
  EXPECT_NE(w.vdir[0].href, "u1.ics");
}

// 10:00 and 10:15 fall in the same half hour, which has two lines, 41 and 42. Both pairs carry
// equal texts, so this breaks if items are told apart by text and half hour alone.
TEST(SyncMerge, TwoAppointmentsInOneHalfHourAreTwoItemsBothWays) {
  SyncWorld w;
  w.put("a.ics", phone_event("a", "Call", at("20270104T100000"), at("20270104T103000")));
  w.put("b.ics", phone_event("b", "Call", at("20270104T101500"), at("20270104T103000")));
  w.set_line(kTuesday, 41, "A- Memo");
  w.set_line(kTuesday, 42, "A- Memo");
  const MergePlan plan = w.cycle();
  EXPECT_EQ(plan.counts.from_added, 2);
  EXPECT_EQ(plan.counts.to_added, 2);
  EXPECT_EQ(w.appointments(), (std::vector<std::string>{"270104 41 A- Call", "270104 42 A- Call",
                                                        "270105 41 A- Memo", "270105 42 A- Memo"}));
  EXPECT_EQ(w.vdir.size(), 4u);
  EXPECT_EQ(w.base.items.size(), 4u);
  EXPECT_EQ(w.cycle().counts, Counts{});
}

TEST(SyncMerge, TheFirstSyncWithTheSameAppointmentsOnBothSidesDoublesNothing) {
  SyncWorld w;
  w.set_line(kMonday, 41, "A-   Lunch   ");  // spaced otherwise, the same appointment
  w.set_line(kMonday, 37, "A- Standup");
  w.set_line(kMonday, 38, "A- Standup");
  w.put("u1.ics", phone_event("u1", "Lunch", at("20270104T100500"), at("20270104T110000")));
  w.put("u2.ics", phone_event("u2", "Standup", at("20270104T090000"), at("20270104T091500")));
  const MergePlan plan = w.cycle();
  // The second Standup line is one more appointment, the rest are paired.
  EXPECT_EQ(plan.counts, (Counts{1, 0, 0, 0, 0, 0, 0, 0, 0}));
  // Two files were there and the unpaired Standup adds the third. The 1 in the Counts above is
  // given by position, so a new order of its members would change what that check means.
  EXPECT_EQ(w.vdir.size(), 3u);
  EXPECT_EQ(w.appointments().size(), 3u);
  EXPECT_EQ(w.cycle().counts, Counts{});
}

TEST(SyncMerge, ChangesOnTheServerComeIntoKivo) {
  SyncWorld w = synced_lunch();
  // Renamed, then moved to Tuesday 9:00, then deleted.
  w.put("u1.ics", phone_event("u1", "Lunch at noon", at("20270104T101000"), at("20270104T131000")));
  // The file is replaced under the same name and UID, so the merge sees a change of a known item
  // and rewrites its line in place; the later move to Tuesday 9:00 takes the line to 37.
  EXPECT_EQ(w.cycle().counts.from_changed, 1);
  EXPECT_EQ(w.appointments(), std::vector<std::string>{"270104 41 A- Lunch at noon"});
  w.put("u1.ics", phone_event("u1", "Lunch at noon", at("20270105T090000"), at("20270105T100000")));
  EXPECT_EQ(w.cycle().counts.from_changed, 1);
  EXPECT_EQ(w.appointments(), std::vector<std::string>{"270105 37 A- Lunch at noon"});
  w.set_line(kMonday, 1, "A- Keep the window big enough for one delete");
  w.cycle();
  w.remove("u1.ics");
  EXPECT_EQ(w.cycle(true).counts.from_deleted, 1);
  EXPECT_EQ(w.appointments().size(), 1u);
}

// Versions are compared by what they mean and not by their bytes. Berlin is an hour ahead of UTC
// in January, so 10:10 there is 09:10Z and 13:10 is 12:10Z, and the folded "Lu" and "nch" join to
// Lunch again.
TEST(SyncMerge, TheServersReformattingIsNoChange) {
  SyncWorld w;
  w.put("u1.ics", phone_event("u1", "Lunch", ";TZID=Europe/Berlin:20270104T101000",
                              ";TZID=Europe/Berlin:20270104T131000"));
  w.cycle();
  const std::string before = w.line(kMonday, 41) + w.line(kMonday, 37);
  // Another stamp, property order, folding, and the same instants in UTC.
  w.put("u1.ics",
        "BEGIN:VCALENDAR\r\nPRODID:-//Server//EN\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nSUMMARY:Lu\r\n nch\r\n"
        "DTEND:20270104T121000Z\r\nDTSTART:20270104T091000Z\r\nUID:u1\r\nDTSTAMP:20270103T000000Z\r\n"
        "SEQUENCE:4\r\nLAST-MODIFIED:20270103T000000Z\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
  const MergePlan plan = w.cycle();
  EXPECT_EQ(plan.counts, Counts{});
  EXPECT_TRUE(plan.days.empty());
  EXPECT_TRUE(plan.writes.empty());
}

// The description has no place on a Kivo line, so a change of it does not compete with Kivo's
// edit. The edit goes into the server's present text, not the one of the last sync, or the new
// notes would be lost.
TEST(SyncMerge, AServerChangeKivoDoesNotShowTakesKivosEditWithoutACopy) {
  SyncWorld w = synced_lunch("DESCRIPTION:old notes\r\n");
  w.put("u1.ics", phone_event("u1", "Lunch", at("20270104T101000"), at("20270104T131000"),
                              "DESCRIPTION:new notes\r\n"));
  w.set_line(kMonday, 41, "A- Lunch with Ann");
  const MergePlan plan = w.cycle();
  EXPECT_EQ(plan.counts.kept_both, 0);
  EXPECT_EQ(plan.counts.to_changed, 1);
  ASSERT_EQ(w.vdir.size(), 1u);
  EXPECT_TRUE(has_line(w.vdir[0].text, "DESCRIPTION:new notes"));
  EXPECT_TRUE(has_line(w.vdir[0].text, "SUMMARY:Lunch with Ann"));
}

// Kivo's text stays with the original and its line, and the server's goes into a copy on the next
// line of the half hour, 42. The base then has to know both, or the next cycle would make a
// further copy.
TEST(SyncMerge, BothSummariesChangedKeepsBothOnceEachAndStaysSo) {
  SyncWorld w = synced_lunch();
  w.put("u1.ics", phone_event("u1", "Lunch with Bob", at("20270104T101000"), at("20270104T131000")));
  w.set_line(kMonday, 41, "A- Lunch with Ann");
  // merge() makes the plan and leaves the world as it is, so it can be called twice here with the
  // same input. apply() or cycle() carries a plan out.
  const MergePlan plan = w.merge();
  EXPECT_EQ(plan.counts.kept_both, 1);
  ASSERT_EQ(plan.writes.size(), 2u);
  // A run again after a crash that wrote nothing makes the same copy.
  const MergePlan rerun = w.merge();
  // The copy's file name has to come out the same from the same input. With a fresh name on each
  // run, a crash followed by a rerun would leave two copies.
  EXPECT_EQ(rerun.writes[0].href, plan.writes[0].href);
  w.apply(plan);
  EXPECT_EQ(w.appointments(),
            (std::vector<std::string>{"270104 41 A- Lunch with Ann", "270104 42 A- Lunch with Bob"}));
  EXPECT_TRUE(has_line(w.file("u1.ics")->text, "SUMMARY:Lunch with Ann"));
  const VdirFile* copy = w.file(plan.writes[0].href);
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(has_line(copy->text, "SUMMARY:Lunch with Bob"));
  EXPECT_TRUE(has_line(copy->text, "X-KIVO-CONFLICT-COPY-OF:u1"));
  EXPECT_EQ(w.vdir.size(), 2u);
  EXPECT_EQ(w.cycle().counts, Counts{});
  EXPECT_EQ(w.vdir.size(), 2u);
  EXPECT_EQ(w.appointments().size(), 2u);
}

// A change outweighs a delete, whichever side made it. Restoring the item on the server is counted
// as to_added, restoring its line in Kivo as from_added.
TEST(SyncMerge, ADeleteOnOneSideAndAChangeOnTheOtherBringsTheItemBack) {
  {
    SyncWorld w = synced_lunch("DESCRIPTION:notes\r\n");
    w.remove("u1.ics");
    w.set_line(kMonday, 41, "A- Lunch with Ann");
    const MergePlan plan = w.cycle();
    EXPECT_EQ(plan.counts.to_added, 1);
    ASSERT_NE(w.file("u1.ics"), nullptr);
    EXPECT_TRUE(has_line(w.file("u1.ics")->text, "SUMMARY:Lunch with Ann"));
    EXPECT_TRUE(has_line(w.file("u1.ics")->text, "DTSTART:20270104T101000"));
  }
  {
    SyncWorld w = synced_lunch();
    w.set_line(kMonday, 41, "");
    w.put("u1.ics", phone_event("u1", "Lunch moved", at("20270104T111000"), at("20270104T131000")));
    const MergePlan plan = w.cycle(true);
    EXPECT_EQ(plan.counts.from_added, 1);
    EXPECT_EQ(w.appointments(), std::vector<std::string>{"270104 45 A- Lunch moved"});
    EXPECT_NE(w.file("u1.ics"), nullptr);
  }
}

TEST(SyncMerge, DeletedOnOneSideUnchangedOnTheOtherGoesOnBoth) {
  SyncWorld w;
  for (int n = 0; n < 4; ++n) w.set_line(kMonday, 1 + 4 * n, "A- Item " + std::to_string(n));
  w.cycle();
  ASSERT_EQ(w.vdir.size(), 4u);
  w.set_line(kMonday, 1, "");
  const MergePlan plan = w.cycle();
  EXPECT_EQ(plan.counts.to_deleted, 1);
  EXPECT_EQ(w.vdir.size(), 3u);
  w.remove(w.vdir[0].href);
  EXPECT_EQ(w.cycle().counts.from_deleted, 1);
  EXPECT_EQ(w.appointments().size(), 2u);
  EXPECT_EQ(w.base.items.size(), 2u);
}

// The guard looks at deletes in either direction: an empty calendar would delete on the server, an
// empty vdir would delete in Kivo. A stopped plan carries no writes, removes or days, so even
// applying it would change nothing.
TEST(SyncMerge, TheGuardStopsAMassDeleteOnEitherSideUntilAllowed) {
  SyncWorld w;
  for (int n = 1; n <= 60; ++n)
    w.set_line(n <= 30 ? kMonday : kTuesday, 1 + (n - 1) % 30 * 3, "A- Item " + std::to_string(n));
  w.cycle();
  ASSERT_EQ(w.vdir.size(), 60u);
  const auto cleared = [](SyncWorld& world) { world.days.clear(); };
  const auto emptied = [](SyncWorld& world) { world.vdir.clear(); };
  // The unary plus turns each lambda into a plain function pointer. Two lambdas have different
  // types, and the braced list needs one type for both.
  for (const auto& change : {+cleared, +emptied}) {
    SyncWorld v = w;
    change(v);
    const MergePlan stopped = v.merge();
    EXPECT_TRUE(stopped.guard);
    EXPECT_TRUE(stopped.writes.empty() && stopped.removes.empty() && stopped.days.empty());
    EXPECT_NE(stopped.stops[0].find("60 of the 60 items"), std::string::npos) << stopped.stops[0];
    const MergePlan allowed = v.cycle(true);
    EXPECT_FALSE(allowed.guard);
    EXPECT_TRUE(v.vdir.empty());
    EXPECT_TRUE(v.appointments().empty());
  }
  // Half of the window or less, and 50 or less, passes.
  SyncWorld some = w;
  // All of Monday's 30 items go, 30 of 60. That is exactly half and under 50, so it passes without
  // leave.
  for (int n = 1; n <= 30; ++n) some.set_line(kMonday, 1 + (n - 1) * 3, "");
  EXPECT_FALSE(some.cycle().guard);
  EXPECT_EQ(some.vdir.size(), 30u);
  // Of 10 items, 5 go and 6 do not.
  SyncWorld ten;
  for (int n = 1; n <= 10; ++n) ten.set_line(kMonday, 4 * n, "A- Item " + std::to_string(n));
  ten.cycle();
  // The edge lies between 5 and 6 of 10: half passes, one more stops. Both directions start from a
  // copy of the same synced world, so one round leaves nothing behind for the next.
  for (const int deleted : {6, 5}) {
    SyncWorld v = ten;
    for (int n = 1; n <= deleted; ++n) v.set_line(kMonday, 4 * n, "");
    EXPECT_EQ(v.merge().guard, deleted == 6) << deleted;
    SyncWorld s = ten;
    for (int n = 1; n <= deleted; ++n) s.remove(s.vdir.front().href);
    EXPECT_EQ(s.merge().guard, deleted == 6) << deleted;
  }
}

// Two lines could be where Lunch went. Tuesday is one day off, the Friday four and the Saturday
// two, so Tuesday wins: a day and two half hours on, 10:10 becomes 11:10. The other line is a new
// appointment. The Saturday case shows that the first line in date order is not simply taken.
TEST(SyncMerge, AVanishedLineIsPairedWithTheNearestLineOfItsText) {
  for (const char* other : {"270108", "270102"}) {  // a later Friday; the Saturday before
    SyncWorld w = synced_lunch();
    w.set_line(kMonday, 41, "");
    w.set_line(other, 41, "A- Lunch");
    w.set_line(kTuesday, 45, "A- Lunch");
    const MergePlan plan = w.cycle();
    EXPECT_EQ(plan.counts.to_changed, 1);
    EXPECT_EQ(plan.counts.to_added, 1);
    EXPECT_TRUE(has_line(w.file("u1.ics")->text, "DTSTART:20270105T111000")) << other;
  }
  // The same day before a nearer line of another day.
  SyncWorld w = synced_lunch();
  w.set_line(kMonday, 41, "");
  w.set_line(kMonday, 90, "A- Lunch");
  w.set_line(kTuesday, 41, "A- Lunch");
  w.cycle();
  EXPECT_TRUE(has_line(w.file("u1.ics")->text, "DTSTART:20270104T221000")) << w.file("u1.ics")->text;
}

TEST(SyncMerge, AConflictWithAMoveInKivoGivesTheOriginalKivosTextAndTime) {
  SyncWorld w = synced_lunch();
  w.set_line(kMonday, 41, "");
  w.set_line(kMonday, 45, "A- Lunch");
  w.put("u1.ics", phone_event("u1", "Brunch", at("20270104T101000"), at("20270104T131000")));
  const MergePlan plan = w.cycle();
  EXPECT_EQ(plan.counts.kept_both, 1);
  const std::string original = w.file("u1.ics")->text;
  EXPECT_TRUE(has_line(original, "SUMMARY:Lunch")) << original;
  EXPECT_TRUE(has_line(original, "DTSTART:20270104T111000")) << original;
  // Line 41 stays the moved item's until the base moves on.
  EXPECT_EQ(w.appointments(), (std::vector<std::string>{"270104 42 A- Brunch", "270104 45 A- Lunch"}));
  EXPECT_EQ(w.cycle().counts, Counts{});
}

// After the kill the copy lies in the vdir like a new event of the server, while u1 still looks
// changed on both sides. The rerun has to know the file as its own copy, place it once and finish
// the original.
TEST(SyncMerge, ACopyWrittenBeforeACrashIsNotMadeOrPlacedAgain) {
  SyncWorld w = synced_lunch();
  w.put("u1.ics", phone_event("u1", "Lunch with Bob", at("20270104T101000"), at("20270104T131000")));
  w.set_line(kMonday, 41, "A- Lunch with Ann");
  const MergePlan plan = w.merge();
  ASSERT_EQ(plan.writes.size(), 2u);
  // The copy goes into the vdir first: a kill after the original took
  // Kivo's version would leave the server's text nowhere.
  EXPECT_NE(plan.writes[0].href, "u1.ics");
  // Killed after the copy's file was put in place, before the original's.
  w.put(plan.writes[0].href, plan.writes[0].text);
  w.cycle();
  EXPECT_EQ(w.appointments(),
            (std::vector<std::string>{"270104 41 A- Lunch with Ann", "270104 42 A- Lunch with Bob"}));
  EXPECT_EQ(w.vdir.size(), 2u);
  EXPECT_EQ(w.cycle().counts, Counts{});
}

// What lies outside the window does not enter the base either, so it cannot look deleted later on.
TEST(SyncMerge, TheWindowKeepsOutWhatLiesOutsideIt) {
  SyncWorld w;
  w.set_line("250301", 41, "A- Old");  // 2025, before the window
  w.put("far.ics", phone_event("far", "Far", at("20350104T100000"), at("20350104T110000")));
  const MergePlan plan = w.cycle();
  EXPECT_EQ(plan.counts, Counts{});
  EXPECT_TRUE(w.base.items.empty());
  // A base item the window has left: its line stays when the server's goes.
  SyncWorld v = synced_lunch();
  v.set_line(kMonday, 1, "A- More");
  v.cycle();
  // Both items of 2027 now lie before the window. The cycle runs with `true` so that the zero
  // counts are the window's doing and not the guard's stop.
  v.window = {2028, 2030};
  v.vdir.clear();
  EXPECT_EQ(v.cycle(true).counts, Counts{});
  EXPECT_EQ(v.appointments().size(), 2u);
}

TEST(SyncMerge, AFullDayKeepsTheItemAsNotPlacedAndTriesAgain) {
  SyncWorld w;
  for (int n = 37; n <= 96; ++n) w.set_line(kMonday, n, "busy");
  w.put("u1.ics", phone_event("u1", "Late", at("20270104T090000"), at("20270104T093000")));
  const MergePlan plan = w.cycle();
  EXPECT_EQ(plan.counts.not_placed, 1);
  EXPECT_EQ(w.base.items.count("u1"), 1u);
  EXPECT_NE(w.file("u1.ics"), nullptr);
  w.set_line(kMonday, 50, "");
  const MergePlan again = w.cycle();
  EXPECT_EQ(again.counts.not_placed, 0);
  EXPECT_EQ(again.counts.from_added, 1);
  EXPECT_EQ(w.line(kMonday, 50).substr(0, 7), "A- Late");
}

// The old base still knows nothing of Dentist, has Lunch on Monday and lacks the bank call. The
// rerun sees three changes that both sides already share, and has to take them into the base
// without writing or counting them.
TEST(SyncMerge, ARunAfterACrashBetweenKivoDatAndTheBaseDoublesNothing) {
  SyncWorld w = synced_lunch();
  w.put("u2.ics", phone_event("u2", "Dentist", at("20270105T080000"), at("20270105T090000")));
  w.put("u1.ics", phone_event("u1", "Lunch", at("20270105T120000"), at("20270105T130000")));
  w.set_line(kMonday, 1, "A- Call the bank");
  const MergePlan plan = w.merge();
  // The vdir and KIVO.DAT are written, the base is not.
  w.apply_vdir(plan);
  w.apply_days(plan);
  const std::vector<std::string> lines = w.appointments();
  const std::size_t files = w.vdir.size();
  const MergePlan rerun = w.cycle();
  EXPECT_EQ(rerun.counts, Counts{});
  EXPECT_EQ(w.appointments(), lines);
  EXPECT_EQ(w.vdir.size(), files);
  EXPECT_EQ(w.base.items.size(), 3u);
}

TEST(SyncMerge, ALineTheBaseGivesAnItemIsNotGivenToAnotherInTheSameCycle) {
  // Moved down in Kivo, and the server's line cleared, while the server
  // adds two events at their half hours.
  SyncWorld w = synced_lunch();
  w.put("u2.ics", phone_event("u2", "Standup", at("20270104T090000"), at("20270104T091500")));
  w.cycle();
  ASSERT_EQ(w.line(kMonday, 37).substr(0, 10), "A- Standup");
  w.set_line(kMonday, 41, "");
  w.set_line(kMonday, 49, "A- Lunch");
  w.remove("u2.ics");
  w.put("u3.ics", phone_event("u3", "Call", at("20270104T100000"), at("20270104T101500")));
  w.put("u4.ics", phone_event("u4", "Review", at("20270104T090000"), at("20270104T093000")));
  w.set_line(kTuesday, 1, "A- Another, so that one delete passes");
  w.set_line(kTuesday, 5, "A- And one more");
  const MergePlan plan = w.merge();
  ASSERT_TRUE(plan.stops.empty());
  // A kill after KIVO.DAT's change, before the base's: the next cycle sees
  // the base's lines blank or as they were, never with another's text.
  w.apply_vdir(plan);
  w.apply_days(plan);
  // Both lines are blank at this point, though events wanted them.
  EXPECT_EQ(w.line(kMonday, 41).substr(0, 2), "  ");
  EXPECT_EQ(w.line(kMonday, 37).substr(0, 2), "  ");
  const MergePlan rerun = w.cycle();
  EXPECT_EQ(rerun.counts.kept_both, 0);
  EXPECT_EQ(w.appointments(),
            (std::vector<std::string>{"270104 38 A- Review", "270104 42 A- Call", "270104 49 A- Lunch",
                                      "270105 1 A- Another, so that one delete passes",
                                      "270105 5 A- And one more"}));
  EXPECT_EQ(w.vdir.size(), 5u);
  // Once the base has moved on, the lines are free again.
  w.remove("u4.ics");
  w.remove("u3.ics");
  w.put("u5.ics", phone_event("u5", "Late call", at("20270104T100000"), at("20270104T101500")));
  w.cycle(true);
  EXPECT_EQ(w.line(kMonday, 41).substr(0, 12), "A- Late call");
}

TEST(SyncMerge, AnItemPlacedBeforeACrashIsNotPlacedAgain) {
  struct Case {
    const char* id;
    std::function<void(SyncWorld&)> change;
  };
  const Case cases[] = {
      {"cleared in Kivo, renamed on the server: it comes back",
       [](SyncWorld& w) {
         w.set_line(kMonday, 41, "");
         w.put("u1.ics", phone_event("u1", "Brunch", at("20270104T101000"), at("20270104T131000")));
       }},
      {"renamed and moved on the server",
       [](SyncWorld& w) {
         w.put("u1.ics", phone_event("u1", "Brunch", at("20270105T080000"), at("20270105T090000")));
       }},
  };
  for (const Case& c : cases) {
    SyncWorld w = synced_lunch();
    w.set_line(kTuesday, 1, "A- Another");
    w.set_line(kTuesday, 5, "A- And one more");
    w.cycle();
    c.change(w);
    const MergePlan plan = w.merge(true);
    w.apply_vdir(plan);
    w.apply_days(plan);  // and killed before the base
    const std::vector<std::string> lines = w.appointments();
    const MergePlan rerun = w.cycle(true);
    EXPECT_EQ(w.appointments(), lines) << c.id;
    EXPECT_EQ(rerun.counts.from_added + rerun.counts.to_added, 0) << c.id;
    EXPECT_EQ(w.vdir.size(), 3u) << c.id;
  }
}

TEST(SyncMerge, AnEditWrittenToTheVdirBeforeACrashIsNoConflictOnceItsHalfHourHasRoom) {
  SyncWorld w;
  w.set_line(kMonday, 37, "A- One");
  w.set_line(kMonday, 38, "A- Two");
  w.put("u1.ics", phone_event("u1", "Review", at("20270104T090000"), at("20270104T093000")));
  w.cycle();
  ASSERT_EQ(w.line(kMonday, 39).substr(0, 9), "A- Review");  // its half hour full
  w.set_line(kMonday, 37, "");
  w.set_line(kMonday, 39, "A- Review again");
  const MergePlan plan = w.merge();
  w.apply_vdir(plan);  // and killed before the base
  const MergePlan rerun = w.cycle();
  EXPECT_EQ(rerun.counts.kept_both, 0);
  EXPECT_EQ(w.appointments(), (std::vector<std::string>{"270104 38 A- Two", "270104 39 A- Review again"}));
  EXPECT_EQ(w.vdir.size(), 2u);
}

TEST(SyncMerge, ALinePlacedPastALineTheBaseKeepsIsFoundAgainAfterACrash) {
  SyncWorld w;
  w.put("a.ics", phone_event("a", "Alpha", at("20270104T090000"), at("20270104T091500")));
  w.put("b.ics", phone_event("b", "Beta", at("20270104T091500"), at("20270104T093000")));
  w.set_line(kTuesday, 1, "A- Another");
  w.cycle();
  ASSERT_EQ(w.appointments(),
            (std::vector<std::string>{"270104 37 A- Alpha", "270104 38 A- Beta", "270105 1 A- Another"}));
  // Alpha moved down in Kivo: its line stays the base's this cycle, so the
  // server's new 9:00 event goes past it, to 9:30.
  w.set_line(kMonday, 37, "");
  w.set_line(kMonday, 60, "A- Alpha");
  w.put("c.ics", phone_event("c", "Gamma", at("20270104T090000"), at("20270104T091500")));
  const MergePlan plan = w.merge();
  w.apply_vdir(plan);
  w.apply_days(plan);  // and killed before the base
  ASSERT_EQ(w.line(kMonday, 39).substr(0, 8), "A- Gamma");
  const MergePlan rerun = w.cycle();
  EXPECT_EQ(rerun.counts, Counts{});
  EXPECT_EQ(w.appointments(), (std::vector<std::string>{"270104 38 A- Beta", "270104 39 A- Gamma",
                                                        "270104 60 A- Alpha", "270105 1 A- Another"}));
  EXPECT_EQ(w.vdir.size(), 4u);
}

TEST(SyncMerge, AnEditTheServerOverwroteAfterThePushIsKeptAsAConflictNextTime) {
  SyncWorld w = synced_lunch();
  w.set_line(kMonday, 41, "A- Lunch with Ann");
  MergePlan plan = w.merge();
  w.apply(plan);
  // vdirsyncer's "b wins" put the server's newer version over the file.
  w.put("u1.ics", phone_event("u1", "Lunch with Bob", at("20270104T101000"), at("20270104T131000")));
  // The callback says for a pushed file whether it still holds the text that was written. Here it
  // does not, so the base must not count Kivo's edit as delivered; the next cycle then finds both
  // sides changed and keeps both. The file of a pending entry has to exist, since the callback
  // reads it directly.
  settle_pending(w.base, plan.pending, [&](const Pending& p) { return w.file(p.href)->text == p.text; });
  const MergePlan next = w.cycle();
  EXPECT_EQ(next.counts.kept_both, 1);
  EXPECT_EQ(w.appointments(),
            (std::vector<std::string>{"270104 41 A- Lunch with Ann", "270104 42 A- Lunch with Bob"}));
}

// A line has room for 40 characters, so "A- " leaves 37 for the summary. The shortened text must
// count as the same summary. Taken for an edit, it would go back and cut the server's full text.
TEST(SyncMerge, KivosOwnFormsOfASummaryAreNoChangeUntilTheLineIsEdited) {
  const std::string long_summary = "A summary far longer than the forty characters of a line";
  SyncWorld w;
  w.put("u1.ics",
        phone_event("u1", long_summary + " \xE2\x82\xAC", at("20270104T100000"), at("20270104T110000")));
  w.cycle();
  EXPECT_EQ(w.line(kMonday, 41), "A- " + long_summary.substr(0, 37));
  EXPECT_EQ(w.cycle().counts, Counts{});
  EXPECT_TRUE(w.merge().writes.empty());
}

// One event has a start that is no date, the other file holds a task and no event. Both are
// counted as left alone and neither is rewritten or shown.
TEST(SyncMerge, ItemsWithNoEventTheCalendarCanShowAreLeftToTheServer) {
  SyncWorld w;
  w.put("r.ics", phone_event("r", "No start", ":sometime", at("20270104T110000")));
  w.put("t.ics",
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VTODO\r\nUID:t\r\nSUMMARY:Task\r\nEND:VTODO\r\nEND:"
        "VCALENDAR\r\n");
  const MergePlan plan = w.cycle();
  EXPECT_EQ(plan.counts.left_alone, 2);
  EXPECT_TRUE(w.appointments().empty());
  EXPECT_TRUE(plan.writes.empty());
}

// Single events are filed in the base by UID, so two files with one UID would claim the same
// entry. The merge stops before planning any day and names both files, so that someone can settle
// it.
TEST(SyncMerge, TwoItemsOfOneUidInTheVdirStopTheMerge) {
  SyncWorld w;
  w.put("a.ics", phone_event("same", "One", at("20270104T100000"), at("20270104T110000")));
  w.put("b.ics", phone_event("same", "Two", at("20270104T120000"), at("20270104T130000")));
  const MergePlan plan = w.merge();
  ASSERT_EQ(plan.stops.size(), 1u);
  EXPECT_NE(plan.stops[0].find("a.ics and b.ics"), std::string::npos);
  EXPECT_TRUE(plan.days.empty());
}

}  // namespace
}  // namespace kivo::sync
