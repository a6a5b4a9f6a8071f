// The merge of repeated and all-day events, in memory: a series stays one
// item with a line per occurrence; Kivo's edits of a line become an
// override or an EXDATE of the same item, never a rewrite of the series;
// the server's changes of the whole series move the lines that follow it
// and keep Kivo's overrides; occurrences crossing a change to summer time
// keep their wall clock; an all-day event over several days shortens,
// comes back or goes as its lines are cleared; occurrences entering the
// window are lines of their series; conflicts, the guard and a crash's
// rerun go by the occurrence.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "sync/merge.h"
#include "tests/support/local_zone.h"
#include "tests/support/sync_world.h"

namespace kivo::sync {
namespace {

using testing::SyncWorld;

// Line 1 is 12AM, 37 9:00AM, 39 9:30AM, 41 10:00AM, 43 10:30AM, 45 11:00AM.
std::string calendar_of(const std::string& events, const std::string& zones = "") {
  return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Phone//EN\r\n" + zones + events + "END:VCALENDAR\r\n";
}

// `lines` must end in CRLF, since END:VEVENT follows directly. The fixed DTSTAMP lets tests
// compare whole events as text.
std::string vevent(const std::string& uid, const std::string& lines) {
  return "BEGIN:VEVENT\r\nUID:" + uid + "\r\nDTSTAMP:20270101T120000Z\r\n" + lines + "END:VEVENT\r\n";
}

// A weekly meeting on four Mondays from 4 January 2027, 10:00-11:00, with a
// description and an alarm that its overrides must keep.
const std::string kTeamSeries =
    "DTSTART:20270104T100000\r\nDTEND:20270104T110000\r\nRRULE:FREQ=WEEKLY;COUNT=4\r\nSUMMARY:Team\r\n"
    "DESCRIPTION:Room 4\r\nBEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:soon\r\nTRIGGER:-PT15M\r\n"
    "END:VALARM\r\n";

// The one file counts as four adds, one for each occurrence: COUNT=4 from 4 January gives the 4th,
// 11th, 18th and 25th.
SyncWorld synced_team() {
  SyncWorld w;
  w.put("w.ics", calendar_of(vevent("w", kTeamSeries)));
  const MergePlan first = w.cycle();
  EXPECT_TRUE(first.stops.empty());
  EXPECT_EQ(first.counts.from_added, 4);
  return w;
}

const std::vector<std::string> kTeamLines = {"270104 41 A- Team", "270111 41 A- Team", "270118 41 A- Team",
                                             "270125 41 A- Team"};

// A plain search for a piece of text, not for a property: "BEGIN:VEVENT" counts the events of a
// file, the series and its overrides together.
int count_of(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

bool has_line(const std::string& text, const std::string& line) {
  return text.find(line + "\r\n") != std::string::npos;
}

// The VEVENT of the file whose RECURRENCE-ID line is `id` ("" for the one
// without), BEGIN to END.
std::string event_of(const std::string& text, const std::string& id) {
  for (std::size_t at = text.find("BEGIN:VEVENT\r\n"); at != std::string::npos;
       at = text.find("BEGIN:VEVENT\r\n", at + 1)) {
    const std::size_t end = text.find("END:VEVENT\r\n", at);
    // 12 is the length of "END:VEVENT" with its CRLF, so the piece cut out ends with its own line
    // break and can be compared with a whole event.
    std::string event = text.substr(at, end + 12 - at);
    const bool has_id = event.find("RECURRENCE-ID") != std::string::npos;
    // The id is the whole property line with its parameters, such as TZID, so the same instant
    // written another way is not found. An empty id picks the series itself, the event that has no
    // RECURRENCE-ID.
    if (id.empty() ? !has_id : has_line(event, id)) return event;
  }
  return "";
}

// Four base items share the UID and the file, so the UID alone no longer names an item as it does
// for a single event. item_id() adds the occurrence's start, here R20270111T100000.
TEST(SyncSeries, ARepeatedEventIsOneItemWithALinePerOccurrence) {
  SyncWorld w = synced_team();
  EXPECT_EQ(w.appointments(), kTeamLines);
  ASSERT_EQ(w.base.items.size(), 4u);
  for (const auto& [id, b] : w.base.items) {
    EXPECT_EQ(b.uid, "w");
    EXPECT_EQ(b.href, "w.ics");
  }
  // Each line is its occurrence: the base names them apart.
  EXPECT_EQ(w.base.items.count(item_id("w", "R20270111T100000")), 1u);
  const MergePlan again = w.cycle();
  EXPECT_EQ(again.counts, Counts{});
  EXPECT_TRUE(again.writes.empty());
  EXPECT_TRUE(again.days.empty());
}

// The edit of one Monday must not touch the other three. Changed text becomes a second VEVENT in
// the same file, and a cleared line becomes an EXDATE in the series, so the vdir still holds one
// file.
TEST(SyncSeries, AnEditedLineIsAnOverrideAndAClearedOneAnExdateOfTheSameItem) {
  SyncWorld w = synced_team();
  const std::string before = w.file("w.ics")->text;
  w.set_line("270111", 41, "A- Team with Ann");
  w.set_line("270118", 41, "");
  const MergePlan plan = w.cycle();
  EXPECT_EQ(plan.counts.to_changed, 1);
  EXPECT_EQ(plan.counts.to_deleted, 1);
  ASSERT_EQ(w.vdir.size(), 1u);
  const std::string after = w.file("w.ics")->text;
  // The series as it was, with an EXDATE beside its DTSTART.
  std::string series = event_of(before, "");
  // The EXDATE goes in right before DTEND, which is the line after DTSTART. Apart from that line
  // the series has to match its former text byte for byte.
  series.insert(series.find("DTEND:"), "EXDATE:20270118T100000\r\n");
  EXPECT_EQ(event_of(after, ""), series);
  // The override: everything of the series at its occurrence, without
  // the rule, with the new text.
  EXPECT_EQ(event_of(after, "RECURRENCE-ID:20270111T100000"),
            "BEGIN:VEVENT\r\nUID:w\r\nDTSTAMP:20270101T120000Z\r\nDTSTART:20270111T100000\r\n"
            "RECURRENCE-ID:20270111T100000\r\nDTEND:20270111T110000\r\nSUMMARY:Team with Ann\r\n"
            "DESCRIPTION:Room 4\r\nBEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:soon\r\nTRIGGER:-PT15M\r\n"
            "END:VALARM\r\nEND:VEVENT\r\n");
  EXPECT_EQ(count_of(after, "BEGIN:VEVENT"), 2);
  EXPECT_EQ(w.appointments(), (std::vector<std::string>{"270104 41 A- Team", "270111 41 A- Team with Ann",
                                                        "270125 41 A- Team"}));
  // And so it stays.
  const MergePlan again = w.cycle();
  EXPECT_EQ(again.counts, Counts{});
  EXPECT_TRUE(again.writes.empty());
  // A second edit of the same occurrence changes its override, not a new one.
  w.set_line("270111", 41, "A- Team with Ann and Bob");
  w.cycle();
  // Still two events, the series and one override. A second override for the same RECURRENCE-ID
  // would leave two versions of one occurrence.
  EXPECT_EQ(count_of(w.file("w.ics")->text, "BEGIN:VEVENT"), 2);
  EXPECT_TRUE(has_line(w.file("w.ics")->text, "SUMMARY:Team with Ann and Bob"));
  // The expected series still carries the EXDATE of 18 January: editing one occurrence again must
  // not bring back another that was cleared.
  EXPECT_EQ(event_of(w.file("w.ics")->text, ""), series);
}

TEST(SyncSeries, AMovedLineIsAnOverrideAtItsNewTime) {
  struct Case {
    const char* id;
    std::string key;
    int line;
    const char* start;
    const char* end;
  };
  const Case cases[] = {
      {"half an hour on", "270111", 43, "DTSTART:20270111T103000", "DTEND:20270111T113000"},
      {"the next day at nine", "270112", 37, "DTSTART:20270112T090000", "DTEND:20270112T100000"},
  };
  for (const Case& c : cases) {
    SyncWorld w = synced_team();
    const std::string series = event_of(w.file("w.ics")->text, "");
    w.set_line("270111", 41, "");
    w.set_line(c.key, c.line, "A- Team");
    const MergePlan plan = w.cycle();
    EXPECT_EQ(plan.counts.to_changed, 1) << c.id;
    EXPECT_EQ(plan.counts.to_added + plan.counts.to_deleted, 0) << c.id;
    const std::string text = w.file("w.ics")->text;
    const std::string moved = event_of(text, "RECURRENCE-ID:20270111T100000");
    EXPECT_TRUE(has_line(moved, c.start)) << c.id << "\n" << text;
    EXPECT_TRUE(has_line(moved, c.end)) << c.id;
    EXPECT_EQ(event_of(text, ""), series) << c.id;
    EXPECT_EQ(w.cycle().counts, Counts{}) << c.id;
    EXPECT_EQ(w.appointments().size(), 4u) << c.id;
  }
}

// The cases differ in whether the override's RECURRENCE-ID still names an occurrence of the
// changed series. Kivo's text has to survive either way, and since Kivo changed nothing this
// cycle, no write may go back to the server.
TEST(SyncSeries, TheServersChangeOfTheWholeSeriesMovesItsLinesAndKeepsKivosOverride) {
  struct Case {
    const char* id;
    std::function<void(std::string&)> change;
    std::vector<std::string> lines;
  };
  const auto replace_all = [](std::string& text, const std::string& from, const std::string& to) {
    // The search goes on behind the inserted text, so a replacement that contains the text looked
    // for cannot loop.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
      text.replace(at, from.size(), to);
  };
  const Case cases[] = {
      {"an hour later for all, the override with them, as a calendar program writes it",
       [&](std::string& t) {
         // The first replacement also reaches the RECURRENCE-ID, so the override still belongs to
         // its Monday and moves along: four lines, not five.
         replace_all(t, "T100000", "T110000"), replace_all(t, "T110000\r\nSUMMARY", "T120000\r\nSUMMARY");
       },
       {"270104 45 A- Team", "270111 45 A- Team with Ann", "270118 45 A- Team", "270125 45 A- Team"}},
      {"an hour later for the series alone: the override stays where it was",
       [&](std::string& t) {
         replace_all(t, "DTSTART:20270104T100000", "DTSTART:20270104T110000");
         replace_all(t, "DTEND:20270104T110000", "DTEND:20270104T120000");
       },
       {"270104 45 A- Team", "270111 41 A- Team with Ann", "270111 45 A- Team", "270118 45 A- Team",
        "270125 45 A- Team"}},
      {"a new end after two",
       [&](std::string& t) { replace_all(t, "COUNT=4", "COUNT=2"); },
       {"270104 41 A- Team", "270111 41 A- Team with Ann"}},
      {"a day later for all",
       [&](std::string& t) {
         // The weekly rule takes its weekday from DTSTART, so the occurrences move from Mondays to
         // Tuesdays, 5, 12, 19 and 26 January. The override stays on Monday the 11th, as its own
         // dates are not touched.
         replace_all(t, "DTSTART:20270104", "DTSTART:20270105"),
             replace_all(t, "DTEND:20270104", "DTEND:20270105");
       },
       {"270105 41 A- Team", "270111 41 A- Team with Ann", "270112 41 A- Team", "270119 41 A- Team",
        "270126 41 A- Team"}},
  };
  for (const Case& c : cases) {
    SyncWorld w = synced_team();
    w.set_line("270111", 41, "A- Team with Ann");
    w.cycle();
    // Changing the text of the file in place stands for the server's new version arriving in the
    // vdir.
    c.change(w.file("w.ics")->text);
    const MergePlan plan = w.cycle();
    EXPECT_TRUE(plan.stops.empty()) << c.id;
    EXPECT_EQ(plan.counts.kept_both, 0) << c.id;
    EXPECT_EQ(plan.counts.to_added + plan.counts.to_changed + plan.counts.to_deleted, 0) << c.id;
    EXPECT_TRUE(plan.writes.empty()) << c.id;
    EXPECT_EQ(w.appointments(), c.lines) << c.id << "\n" << w.file("w.ics")->text;
    EXPECT_TRUE(has_line(w.file("w.ics")->text, "SUMMARY:Team with Ann")) << c.id;
    EXPECT_EQ(w.cycle().counts, Counts{}) << c.id;
    EXPECT_EQ(w.appointments(), c.lines) << c.id;
  }
}

TEST(SyncSeries, OccurrencesAcrossTheChangeToSummerTimeKeepTheirWallClock) {
  struct Case {
    const char* id;
    const char* local_zone;
    const char* start;  // DTSTART with its parameters
    int count;
    std::vector<std::string> lines;  // "YYMMDD LINE"
  };
  const Case cases[] = {
      {"Europe/Berlin, 28 March",
       "Europe/Berlin",
       "DTSTART;TZID=Europe/Berlin:20270326T093000",
       4,
       {"270326 39", "270327 39", "270328 39", "270329 39"}},
      {"America/New_York, 14 March",
       "America/New_York",
       "DTSTART;TZID=America/New_York:20270313T093000",
       3,
       {"270313 39", "270314 39", "270315 39"}},
      // New York changes two weeks before Berlin: seen from Berlin, an
      // hour earlier in between.
      {"America/New_York seen from Berlin",
       "Europe/Berlin",
       "DTSTART;TZID=America/New_York:20270313T093000",
       17,
       {"270313 63", "270314 59", "270327 59", "270328 63", "270329 63"}},
      // A series in UTC keeps its instant, so its local time moves.
      {"UTC seen from Berlin", "Europe/Berlin", "DTSTART:20270327T083000Z", 2, {"270327 39", "270328 43"}},
  };
  for (const Case& c : cases) {
    // The local zone is set before the world is made and holds for this round of the loop, so the
    // lines and the expected values are worked out in the same zone.
    testing::LocalZone zone(c.local_zone);
    SyncWorld w;
    w.put("d.ics",
          calendar_of(vevent("d", std::string(c.start) + "\r\nDURATION:PT30M\r\nRRULE:FREQ=DAILY;COUNT=" +
                                      std::to_string(c.count) + "\r\nSUMMARY:Walk\r\n")));
    w.cycle();
    const std::vector<std::string> all = w.appointments();
    // Checking the number of lines as well catches an occurrence doubled or dropped at the change
    // of the clock, which the few days listed in `lines` would not show.
    EXPECT_EQ(all.size(), static_cast<std::size_t>(c.count)) << c.id;
    for (const std::string& want : c.lines) {
      bool found = false;
      for (const std::string& line : all) found = found || line == want + " A- Walk";
      EXPECT_TRUE(found) << c.id << ": " << want;
    }
    EXPECT_EQ(w.cycle().counts, Counts{}) << c.id;
  }
  // A line moved after the change is written on the series' own clock.
  testing::LocalZone zone("Europe/Berlin");
  SyncWorld w;
  w.put("d.ics",
        calendar_of(vevent("d",
                           "DTSTART;TZID=Europe/Berlin:20270326T093000\r\nDTEND;TZID=Europe/"
                           "Berlin:20270326T100000\r\nRRULE:FREQ=DAILY;COUNT=4\r\nSUMMARY:Walk\r\n")));
  w.cycle();
  // From 39 to 41 is one half hour on the 29th, the day after the change. The start goes from 9:30
  // to 10:00 on Berlin's clock with its TZID kept; written in UTC, the override would no longer
  // match the form of its series.
  w.set_line("270329", 39, "");
  w.set_line("270329", 41, "A- Walk");
  w.cycle();
  const std::string moved =
      event_of(w.file("d.ics")->text, "RECURRENCE-ID;TZID=Europe/Berlin:20270329T093000");
  EXPECT_TRUE(has_line(moved, "DTSTART;TZID=Europe/Berlin:20270329T100000")) << w.file("d.ics")->text;
  EXPECT_TRUE(has_line(moved, "DTEND;TZID=Europe/Berlin:20270329T103000")) << moved;
  EXPECT_EQ(w.cycle().counts, Counts{});
}

// A trip over three days, 1 to 3 March 2027, among four other appointments
// (so that clearing all its days passes the guard).
SyncWorld synced_trip(const std::string& end = "DTEND;VALUE=DATE:20270304") {
  SyncWorld w;
  // The trip's three lines and these four make seven items. Clearing the whole trip is then 3 of
  // 7, less than half, and needs no leave.
  for (int n = 0; n < 4; ++n) w.set_line("270305", 37 + 4 * n, "A- Other " + std::to_string(n));
  // DTEND of an all-day event names the day after the last, so 20270304 ends the trip on 3 March.
  // `end` is a parameter so that a test can give a DURATION instead.
  w.put("t.ics", calendar_of(vevent("t", "DTSTART;VALUE=DATE:20270301\r\n" + end + "\r\nSUMMARY:Trip\r\n")));
  w.cycle();
  return w;
}

std::vector<std::string> trip_lines(const SyncWorld& w) {
  std::vector<std::string> out;
  for (const std::string& l : w.appointments()) {
    // Keeps the March lines but drops those of the 5th, where the four other appointments stand.
    if (l.substr(0, 4) == "2703" && l.substr(0, 6) != "270305") out.push_back(l);
  }
  return out;
}

// An event can lose days at its ends, as start and end are all it has. Clearing 3 March sets DTEND
// to 20270303, clearing 1 March sets DTSTART to 20270302, and clearing both leaves the 2nd alone.
// A hole in the middle cannot be written, so that line comes back with a note.
TEST(SyncSeries, AnAllDayEventOverDaysShortensComesBackOrGoesAsItsLinesAreCleared) {
  {
    const SyncWorld w = synced_trip();
    ASSERT_EQ(trip_lines(w),
              (std::vector<std::string>{"270301 1 A- Trip", "270302 1 A- Trip", "270303 1 A- Trip"}));
  }
  struct Case {
    const char* id;
    std::string end;  // the trip's DTEND or DURATION
    std::vector<std::string> cleared;
    std::vector<std::string> in_file;  // lines the file holds after
    std::vector<std::string> lines;
    bool note = false;  // the line comes back, with a note
  };
  const Case cases[] = {
      {"the last day",
       "DTEND;VALUE=DATE:20270304",
       {"270303"},
       {"DTSTART;VALUE=DATE:20270301", "DTEND;VALUE=DATE:20270303"},
       {"270301 1 A- Trip", "270302 1 A- Trip"}},
      {"the first day",
       "DTEND;VALUE=DATE:20270304",
       {"270301"},
       {"DTSTART;VALUE=DATE:20270302", "DTEND;VALUE=DATE:20270304"},
       {"270302 1 A- Trip", "270303 1 A- Trip"}},
      {"the first and the last",
       "DTEND;VALUE=DATE:20270304",
       {"270301", "270303"},
       {"DTSTART;VALUE=DATE:20270302", "DTEND;VALUE=DATE:20270303"},
       {"270302 1 A- Trip"}},
      {"the last day of one of a DURATION",
       "DURATION:P3D",
       {"270303"},
       {"DTSTART;VALUE=DATE:20270301", "DURATION:P2D"},
       {"270301 1 A- Trip", "270302 1 A- Trip"}},
      {"a middle day",
       "DTEND;VALUE=DATE:20270304",
       {"270302"},
       {"DTSTART;VALUE=DATE:20270301", "DTEND;VALUE=DATE:20270304"},
       {"270301 1 A- Trip", "270302 1 A- Trip", "270303 1 A- Trip"},
       true},
  };
  for (const Case& c : cases) {
    SyncWorld w = synced_trip(c.end);
    for (const std::string& key : c.cleared) w.set_line(key, 1, "");
    const MergePlan plan = w.cycle();
    EXPECT_TRUE(plan.stops.empty()) << c.id;
    // Two cleared days are still one change, since both end up in the same event. The middle day
    // changes nothing on the server, so its count is 0.
    EXPECT_EQ(plan.counts.to_changed, c.note ? 0 : 1) << c.id;
    // A shortened event is not a deleted one, although lines of it are gone.
    EXPECT_EQ(plan.counts.to_deleted, 0) << c.id;
    ASSERT_NE(w.file("t.ics"), nullptr) << c.id;
    for (const std::string& line : c.in_file)
      EXPECT_TRUE(has_line(w.file("t.ics")->text, line)) << c.id << ": " << line;
    EXPECT_EQ(trip_lines(w), c.lines) << c.id;
    bool noted = false;
    for (const std::string& n : plan.notes)
      noted = noted || n.find("cannot be cut in two") != std::string::npos;
    EXPECT_EQ(noted, c.note) << c.id;
    // The second cycle shows that the base took the new length. If it still held the cleared days,
    // they would look deleted once more.
    EXPECT_EQ(w.cycle().counts, Counts{}) << c.id;
    EXPECT_EQ(trip_lines(w), c.lines) << c.id;
  }
  // Every day cleared: the event goes.
  SyncWorld all = synced_trip();
  for (const char* key : {"270301", "270302", "270303"}) all.set_line(key, 1, "");
  const MergePlan gone = all.cycle();
  // Three lines were cleared but one event goes, and its file with it. This counts 1, unlike the
  // occurrences of a series, which count one by one.
  EXPECT_EQ(gone.counts.to_deleted, 1);
  EXPECT_EQ(all.file("t.ics"), nullptr);
  EXPECT_TRUE(trip_lines(all).empty());
  EXPECT_EQ(all.cycle().counts, Counts{});
}

// The days of one event share a single SUMMARY, so an edit on the second day has to reach the
// first and third lines in the same cycle. Otherwise their old text would look like an edit the
// other way.
TEST(SyncSeries, TheTextOfAnyDayOfAnAllDayEventIsItsSummary) {
  SyncWorld w = synced_trip();
  w.set_line("270302", 1, "A- Trip to Rome");
  const MergePlan plan = w.cycle();
  EXPECT_EQ(plan.counts.to_changed, 1);
  EXPECT_TRUE(has_line(w.file("t.ics")->text, "SUMMARY:Trip to Rome"));
  EXPECT_TRUE(has_line(w.file("t.ics")->text, "DTEND;VALUE=DATE:20270304"));
  EXPECT_EQ(trip_lines(w), (std::vector<std::string>{"270301 1 A- Trip to Rome", "270302 1 A- Trip to Rome",
                                                     "270303 1 A- Trip to Rome"}));
  EXPECT_EQ(w.cycle().counts, Counts{});
  // The server's new text comes to every day.
  std::string& text = w.file("t.ics")->text;
  // `text` refers to the file inside the vdir, so changing it plays the server's part. 20 is the
  // length of the old summary line without its CRLF.
  text.replace(text.find("SUMMARY:Trip to Rome"), 20, "SUMMARY:Trip to Milan");
  // Changes coming into Kivo are counted by line, so the one new summary counts 3, while Kivo's
  // own edit of it counted 1.
  EXPECT_EQ(w.cycle().counts.from_changed, 3);
  EXPECT_EQ(trip_lines(w), (std::vector<std::string>{"270301 1 A- Trip to Milan", "270302 1 A- Trip to Milan",
                                                     "270303 1 A- Trip to Milan"}));
  // Extended by the server by a day: one line more.
  text.replace(text.find("DTEND;VALUE=DATE:20270304"), 25, "DTEND;VALUE=DATE:20270305");
  w.cycle();
  EXPECT_EQ(trip_lines(w).size(), 4u);
  EXPECT_EQ(w.cycle().counts, Counts{});
}

// The rule has no end, so the window alone limits the lines: the years 2026 to 2029, both
// included. When it moves on, the birthday of 2030 is a new line of a known series and must not
// lead to a new file or a write.
TEST(SyncSeries, OccurrencesEnteringTheWindowAreLinesOfTheirSeries) {
  SyncWorld w;
  w.put("b.ics", calendar_of(vevent("b",
                                    "DTSTART;VALUE=DATE:19800315\r\nRRULE:FREQ=YEARLY\r\n"
                                    "SUMMARY:Ann's birthday\r\n")));
  w.cycle();
  EXPECT_EQ(w.appointments(),
            (std::vector<std::string>{"260315 1 A- Ann's birthday", "270315 1 A- Ann's birthday",
                                      "280315 1 A- Ann's birthday", "290315 1 A- Ann's birthday"}));
  // A new year: the window moves on by one.
  w.window = {2027, 2030};
  const MergePlan plan = w.cycle();
  EXPECT_EQ(plan.counts, (Counts{0, 0, 0, 1, 0, 0, 0, 0, 0}));
  EXPECT_TRUE(plan.writes.empty());
  EXPECT_EQ(w.vdir.size(), 1u);
  EXPECT_EQ(w.appointments().size(), 5u);  // 2026's stays, outside the window
  // The item's id is built from the date alone, R20300315, as an all-day event has no time of day.
  EXPECT_EQ(w.base.items.count(item_id("b", "R20300315")), 1u);
  for (const auto& [id, b] : w.base.items) EXPECT_EQ(b.uid, "b") << id;
  EXPECT_EQ(w.cycle().counts, Counts{});
}

// The conflict concerns 18 January alone. Copying the whole file would put all four meetings into
// the calendar twice, so the copy is cut down to a single event without rule or RECURRENCE-ID.
TEST(SyncSeries, AnOccurrenceChangedOnBothSidesKeepsBoth) {
  SyncWorld w = synced_team();
  // The phone's override of 18 January, and Kivo's edit of its line.
  std::string& text = w.file("w.ics")->text;
  text.insert(text.find("END:VCALENDAR"),
              vevent("w",
                     "RECURRENCE-ID:20270118T100000\r\nDTSTART:20270118T100000\r\nDTEND:20270118T110000\r\n"
                     "SUMMARY:Team moved\r\n"));
  w.set_line("270118", 41, "A- Team with Bob");
  const MergePlan plan = w.cycle();
  EXPECT_EQ(plan.counts.kept_both, 1);
  ASSERT_EQ(w.vdir.size(), 2u);
  // The order of files in the vdir is not taken for granted: whichever of the two is not w.ics is
  // the copy.
  const VdirFile* copy = w.vdir[0].href == "w.ics" ? &w.vdir[1] : &w.vdir[0];
  // The copy is that occurrence alone, as an event of its own.
  EXPECT_TRUE(has_line(copy->text, "SUMMARY:Team moved"));
  EXPECT_TRUE(has_line(copy->text, "X-KIVO-CONFLICT-COPY-OF:w"));
  EXPECT_TRUE(has_line(copy->text, "DTSTART:20270118T100000"));
  EXPECT_EQ(copy->text.find("RRULE"), std::string::npos);
  EXPECT_EQ(copy->text.find("RECURRENCE-ID"), std::string::npos);
  EXPECT_EQ(count_of(copy->text, "BEGIN:VEVENT"), 1);
  EXPECT_TRUE(
      has_line(event_of(w.file("w.ics")->text, "RECURRENCE-ID:20270118T100000"), "SUMMARY:Team with Bob"));
  EXPECT_EQ(w.appointments(),
            (std::vector<std::string>{"270104 41 A- Team", "270111 41 A- Team", "270118 41 A- Team with Bob",
                                      "270118 42 A- Team moved", "270125 41 A- Team"}));
  EXPECT_EQ(w.cycle().counts, Counts{});
  EXPECT_EQ(w.vdir.size(), 2u);
}

// Clearing three lines rewrites one file and removes none, so a guard that counted files would see
// nothing. It counts occurrences: 3 of 4 is more than half.
TEST(SyncSeries, ExdatesCountTowardTheGuard) {
  SyncWorld w = synced_team();
  for (const char* key : {"270111", "270118", "270125"}) w.set_line(key, 41, "");
  const MergePlan stopped = w.merge();
  EXPECT_TRUE(stopped.guard);
  EXPECT_NE(stopped.stops[0].find("delete on the server 3 of the 4 items"), std::string::npos)
      << stopped.stops[0];
  const MergePlan allowed = w.cycle(true);
  EXPECT_EQ(allowed.counts.to_deleted, 3);
  EXPECT_EQ(count_of(w.file("w.ics")->text, "EXDATE"), 3);
  EXPECT_EQ(w.appointments(), std::vector<std::string>{"270104 41 A- Team"});
}

// 09:00Z on 11 January is 10:00 in Berlin, the series' own start that day, so the override
// replaces that occurrence although it is written in another form. Matching by text would show
// both the 10:00 and the 12:00 meeting.
TEST(SyncSeries, AnOverrideAPhoneNamedInUtcIsTheOccurrenceItOverrides) {
  testing::LocalZone zone("Europe/Berlin");
  SyncWorld w;
  w.put("w.ics",
        calendar_of(vevent("w",
                           "DTSTART;TZID=Europe/Berlin:20270104T100000\r\nDTEND;TZID=Europe/"
                           "Berlin:20270104T110000\r\nRRULE:FREQ=WEEKLY;COUNT=3\r\nSUMMARY:Team\r\n") +
                    vevent("w",
                           "RECURRENCE-ID:20270111T090000Z\r\nDTSTART;TZID=Europe/Berlin:"
                           "20270111T120000\r\nDTEND;TZID=Europe/Berlin:20270111T130000\r\n"
                           "SUMMARY:Team at noon\r\n")));
  w.cycle();
  EXPECT_EQ(w.appointments(), (std::vector<std::string>{"270104 41 A- Team", "270111 49 A- Team at noon",
                                                        "270118 41 A- Team"}));
  w.set_line("270111", 49, "A- Team at noon, room 2");
  w.cycle();
  const std::string text = w.file("w.ics")->text;
  EXPECT_EQ(count_of(text, "BEGIN:VEVENT"), 2) << text;
  // A comma in a summary is escaped in the file, so the plain comma of the line comes out as a
  // backslash and a comma.
  EXPECT_TRUE(has_line(text, "SUMMARY:Team at noon\\, room 2")) << text;
  // Changing the summary leaves the RECURRENCE-ID as the phone wrote it, in UTC.
  EXPECT_TRUE(has_line(text, "RECURRENCE-ID:20270111T090000Z"));
  // Cleared, the override goes and the series leaves the occurrence out.
  w.set_line("270111", 49, "");
  w.cycle();
  EXPECT_EQ(count_of(w.file("w.ics")->text, "BEGIN:VEVENT"), 1);
  // The EXDATE names the start the series gives that day, 10:00 in its own zone, and not the
  // override's 12:00. Dropping the override alone would bring the ordinary 10:00 meeting back.
  EXPECT_TRUE(has_line(w.file("w.ics")->text, "EXDATE;TZID=Europe/Berlin:20270111T100000"));
  EXPECT_EQ(w.appointments(), (std::vector<std::string>{"270104 41 A- Team", "270118 41 A- Team"}));
  EXPECT_EQ(w.cycle().counts, Counts{});
}

// In the rerun the file and the lines already agree while the base is one cycle behind. Each case
// has to be recognised as done, with no second override, EXDATE, copy or line.
TEST(SyncSeries, ARunAfterACrashBeforeTheBaseDoublesNothing) {
  struct Case {
    const char* id;
    std::function<void(SyncWorld&)> change;
  };
  const Case cases[] = {
      {"an occurrence edited", [](SyncWorld& w) { w.set_line("270111", 41, "A- Team with Ann"); }},
      {"an occurrence cleared", [](SyncWorld& w) { w.set_line("270118", 41, ""); }},
      {"an occurrence moved",
       [](SyncWorld& w) {
         w.set_line("270111", 41, "");
         w.set_line("270112", 45, "A- Team");
       }},
      {"an occurrence edited on both sides",
       [](SyncWorld& w) {
         std::string& text = w.file("w.ics")->text;
         text.insert(text.find("END:VCALENDAR"),
                     vevent("w",
                            "RECURRENCE-ID:20270118T100000\r\nDTSTART:20270118T100000\r\n"
                            "DTEND:20270118T110000\r\nSUMMARY:Team moved\r\n"));
         w.set_line("270118", 41, "A- Team with Bob");
       }},
      {"the series an hour later on the server",
       [](SyncWorld& w) {
         // 23 and 21 are the lengths of the two texts looked for, so each time is replaced exactly
         // and the line breaks stay.
         std::string& text = w.file("w.ics")->text;
         text.replace(text.find("DTSTART:20270104T100000"), 23, "DTSTART:20270104T110000");
         text.replace(text.find("DTEND:20270104T110000"), 21, "DTEND:20270104T120000");
       }},
  };
  for (const Case& c : cases) {
    SyncWorld w = synced_team();
    w.set_line("270301", 1, "A- One more, so that a delete passes");
    w.cycle();
    c.change(w);
    const MergePlan plan = w.merge();
    ASSERT_TRUE(plan.stops.empty()) << c.id;
    // The vdir and KIVO.DAT are written, the base is not.
    w.apply_vdir(plan);
    w.apply_days(plan);
    const std::vector<std::string> lines = w.appointments();
    const std::size_t files = w.vdir.size();
    // A copy of the text, not a reference, so the rerun's effect on the file can be compared with
    // what was there before it.
    const std::string text = w.file("w.ics")->text;
    const MergePlan rerun = w.cycle();
    EXPECT_EQ(rerun.counts, Counts{}) << c.id;
    EXPECT_EQ(w.appointments(), lines) << c.id;
    EXPECT_EQ(w.vdir.size(), files) << c.id;
    EXPECT_EQ(w.file("w.ics")->text, text) << c.id;
    EXPECT_EQ(w.cycle().counts, Counts{}) << c.id;
  }
}

// The server's version lacks the EXDATE, so the cleared occurrence is back in the file. Since the
// pushed text did not survive, the base has to go on treating the delete as not yet done. The next
// cycle writes it again, into the newer text, and takes in the phone's change as well.
TEST(SyncSeries, AnExdateTheServerOverwroteAfterThePushIsWrittenAgain) {
  SyncWorld w = synced_team();
  // Kept before the push, since this is the version the server still has when it wins.
  const std::string server = w.file("w.ics")->text;
  w.set_line("270118", 41, "");
  const MergePlan plan = w.merge();
  w.apply(plan);
  // vdirsyncer's "b wins" put the server's version, with another change
  // of the phone's, over the file.
  std::string newer = server;
  newer.insert(newer.find("END:VCALENDAR"),
               vevent("w",
                      "RECURRENCE-ID:20270104T100000\r\nDTSTART:20270104T100000\r\nDTEND:20270104T110000\r\n"
                      "SUMMARY:Team first\r\n"));
  w.put("w.ics", newer);
  // The newer text differs from the one pushed, so the callback answers false and the entry does
  // not count as delivered.
  settle_pending(w.base, plan.pending, [&](const Pending& p) { return w.file(p.href)->text == p.text; });
  const MergePlan next = w.cycle();
  EXPECT_EQ(next.counts.to_deleted, 1);
  // The phone's "Team first" reaches its line in the same cycle that sends the EXDATE: changes of
  // two occurrences in one file do not make a conflict.
  EXPECT_EQ(next.counts.from_changed, 1);
  EXPECT_TRUE(has_line(w.file("w.ics")->text, "EXDATE:20270118T100000"));
  EXPECT_EQ(w.appointments(),
            (std::vector<std::string>{"270104 41 A- Team first", "270111 41 A- Team", "270125 41 A- Team"}));
}

}  // namespace
}  // namespace kivo::sync
