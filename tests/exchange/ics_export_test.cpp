// The iCalendar export, read back with libical field by field, and the
// shape of its text: CRLF, folding, escaping, code page 437 above 127.
#include "exchange/ics_export.h"

#include <gtest/gtest.h>
#include <libical/ical.h>

#include <map>
#include <vector>

#include "calendar/calendar_file.h"

namespace kivo::exchange {
namespace {

// Builds small days in memory, exports them with ics_from_days and checks the result twice over:
// as raw text, for line ends, folding and escapes, and read back through libical, for the fields.
// day() writes chosen lines into a blank day, and parse() copies the events out in the order of
// the text, so the tests compare them by index. Both share kStamp as the export's time: parse()
// marks an event as stamped only when its DTSTAMP is that very second in UTC.
constexpr std::time_t kStamp = 1798000000;  // 2026-12-23 ... UTC

// Starts from a day of blanks, so a line the map does not name stays blank. The key is taken as it
// is, without a check, which lets a test hand over a damaged one such as "93AB01".
Day day(const std::string& key, const std::map<int, std::string>& lines) {
  Day d{key, std::string(calendar::kDayTextLength, ' ')};
  for (const auto& [n, text] : lines) calendar::set_day_line(d.text, n, text);
  return d;
}

// A literal with NULs in it, whole.
template <std::size_t N>
std::string with_nuls(const char (&text)[N]) {
  // N counts the literal's closing NUL, so N - 1 keeps the ones inside. Built from a plain
  // pointer, the string would stop at the first NUL and "A-\0\0 Dentist" would shrink to "A-".
  return std::string(text, N - 1);
}

// Holds copies rather than libical pointers, so the events stay usable after parse() has freed the
// tree they came from.
struct Event {
  std::string uid, summary, start, end, description;
  bool stamped = false;
  bool messages = false;
};

// Uses EXPECT and a return by hand, since gtest's ASSERT macros need a function that returns void.
// It assigns UID and SUMMARY straight to strings, so it needs events for which libical gives both.
std::vector<Event> parse(const std::string& text) {
  std::vector<Event> events;
  icalcomponent* root = icalparser_parse_string(text.c_str());
  EXPECT_NE(root, nullptr);
  if (root == nullptr) return events;
  EXPECT_EQ(icalcomponent_isa(root), ICAL_VCALENDAR_COMPONENT);
  EXPECT_EQ(icalcomponent_count_errors(root), 0);
  // libical keeps the place of such a walk inside the component itself. The loop over properties
  // below is a walk on e, not on root, so the two do not disturb each other.
  for (icalcomponent* e = icalcomponent_get_first_component(root, ICAL_VEVENT_COMPONENT); e != nullptr;
       e = icalcomponent_get_next_component(root, ICAL_VEVENT_COMPONENT)) {
    Event ev;
    ev.uid = icalcomponent_get_uid(e);
    ev.summary = icalcomponent_get_summary(e);
    // The text form tells the two kinds of event apart: a start with a time reads
    // "19930505T080000", an all-day one just "19940314".
    ev.start = icaltime_as_ical_string(icalcomponent_get_dtstart(e));
    ev.end = icaltime_as_ical_string(icalcomponent_get_dtend(e));
    if (const char* d = icalcomponent_get_description(e)) ev.description = d;
    const icaltimetype stamp = icalcomponent_get_dtstamp(e);
    // Both halves are needed: icaltime_as_timet reads the fields as UTC whatever the zone, so a
    // stamp written without its Z would give the same number.
    ev.stamped = icaltime_is_utc(stamp) && icaltime_as_timet(stamp) == kStamp;
    for (icalproperty* p = icalcomponent_get_first_property(e, ICAL_X_PROPERTY); p != nullptr;
         p = icalcomponent_get_next_property(e, ICAL_X_PROPERTY)) {
      // Or-ed together, so that a later X- property of another name cannot clear a mark already
      // found.
      ev.messages = ev.messages || std::string(icalproperty_get_x_name(p)) == kMessagesProperty;
    }
    events.push_back(ev);
  }
  // The caller owns the parsed tree.
  icalcomponent_free(root);
  return events;
}

TEST(IcsExport, AppointmentLinesBecomeHalfHourEventsFieldByField) {
  const std::vector<Day> days = {
      day("930505", {{33, "A- Dentist"},
                     {36, "   A-  Call Bob  "},
                     {40, "Bring raincoat"},
                     {1, "A-midnight"},
                     {96, "A- last line"}}),
      day("991231", {{49, "Lunch A- with Ann"}}),
  };
  const IcsExport out = ics_from_days(days, false, kStamp);
  EXPECT_EQ(out.events, 5);
  EXPECT_TRUE(out.bad_keys.empty());
  const std::vector<Event> events = parse(out.text);
  ASSERT_EQ(events.size(), 5u);
  struct Want {
    const char *uid, *summary, *start, *end;
  };
  const Want want[] = {
      {"19930505-01@kivo", "midnight", "19930505T000000", "19930505T003000"},
      {"19930505-33@kivo", "Dentist", "19930505T080000", "19930505T083000"},
      {"19930505-36@kivo", "Call Bob", "19930505T083000", "19930505T090000"},
      {"19930505-96@kivo", "last line", "19930505T233000", "19930506T000000"},
      {"19991231-49@kivo", "with Ann", "19991231T120000", "19991231T123000"},
  };
  for (std::size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(events[i].uid, want[i].uid) << i;
    EXPECT_EQ(events[i].summary, want[i].summary) << i;
    EXPECT_EQ(events[i].start, want[i].start) << i;
    EXPECT_EQ(events[i].end, want[i].end) << i;
    EXPECT_TRUE(events[i].stamped) << i;
  }
}

TEST(IcsExport, YearDigitsAreRealYears1990To2089) {
  const std::vector<Day> days = {day("900101", {{1, "A- a"}}), day("991231", {{96, "A- b"}}),
                                 day("000101", {{1, "A- c"}}), day("261225", {{33, "A- d"}}),
                                 day("891231", {{96, "A- e"}})};
  const std::vector<Event> events = parse(ics_from_days(days, false, kStamp).text);
  ASSERT_EQ(events.size(), 5u);
  const char* want[][3] = {{"19900101-01@kivo", "19900101T000000", "19900101T003000"},
                           {"19991231-96@kivo", "19991231T233000", "20000101T000000"},
                           {"20000101-01@kivo", "20000101T000000", "20000101T003000"},
                           {"20261225-33@kivo", "20261225T080000", "20261225T083000"},
                           {"20891231-96@kivo", "20891231T233000", "20900101T000000"}};
  for (std::size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(events[i].uid, want[i][0]) << i;
    EXPECT_EQ(events[i].start, want[i][1]) << i;
    EXPECT_EQ(events[i].end, want[i][2]) << i;
  }
}

TEST(IcsExport, UidsAreTheSameInEveryExport) {
  const std::vector<Day> days = {day("910101", {{33, "A- one"}, {34, "A- two"}})};
  const std::vector<Event> first = parse(ics_from_days(days, false, kStamp).text);
  const std::vector<Event> second = parse(ics_from_days(days, false, kStamp + 3600).text);
  ASSERT_EQ(first.size(), 2u);
  ASSERT_EQ(second.size(), 2u);
  EXPECT_EQ(first[0].uid, second[0].uid);
  EXPECT_EQ(first[1].uid, second[1].uid);
  EXPECT_NE(first[0].uid, first[1].uid);
}

// An import reads the day and line back out of a UID of ours, and nothing
// out of any other.
TEST(IcsExport, AUidOfOursNamesItsDayAndLine) {
  // The whole UID has to match: u11 begins like one of ours and is still refused, and u12 has the
  // letter O where a zero belongs.
  const struct {
    const char* id;
    const char* uid;
    const char* key;  // "" when the UID names no place of ours
    int line;
  } cases[] = {
      {"u1 a day of the nineties", "19930505-34@kivo", "930505", 34},
      {"u2 the last real year", "20891231-96@kivo", "891231", 96},
      {"u3 2000 under 00", "20000229-01@kivo", "000229", 1},
      {"u4 before the years", "19891231-01@kivo", "", 0},
      {"u5 after the years", "20900101-01@kivo", "", 0},
      {"u6 no such day", "19930230-01@kivo", "", 0},
      {"u7 no leap day in 1993", "19930229-01@kivo", "", 0},
      {"u8 line not digits", "19930505-3x@kivo", "", 0},
      {"u9 no dash", "19930505+34@kivo", "", 0},
      {"u10 another domain", "19930505-34@kivp", "", 0},
      {"u11 longer", "19930505-34@kivo.example", "", 0},
      {"u12 date not digits", "1993O505-34@kivo", "", 0},
      {"u13 empty", "", "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const std::optional<OwnPlace> place = own_place_of(c.uid);
    EXPECT_EQ(place ? place->day.key() : "", c.key);
    EXPECT_EQ(place ? place->line : 0, c.line);
  }
  // The first and last day of each century's share of the keys, sent through event_uid and back.
  for (const char* key : {"900101", "991231", "000101", "891231"}) {
    const std::optional<OwnPlace> back = own_place_of(event_uid(key, 37));
    ASSERT_TRUE(back) << key;
    EXPECT_EQ(back->day.key(), key);
    EXPECT_EQ(back->line, 37);
  }
}

TEST(IcsExport, TextIsCrlfFoldedEscapedAndUtf8) {
  // 0x81 ü, 0x9C £, 0xE1 ß, 0xDB █ in code page 437.
  const std::string summary = "A- \x81\x9C\xE1\xDB, a;b\\c and more words to fill";
  // The tag's 3 characters and 37 blocks make 40, a full line of the day.
  const std::vector<Day> days = {day("920229", {{33, summary}, {34, "A- " + std::string(37, '\xDB')}})};
  const std::string text = ics_from_days(days, false, kStamp).text;
  // from is the first octet of a line and at its LF, so at - 1 is the CR and at - 1 - from the
  // length without the line break. A bare LF at the start of a line would leave no CR to look at,
  // hence the ASSERT.
  std::size_t from = 0;
  int lines = 0;
  for (std::size_t at; (at = text.find('\n', from)) != std::string::npos; from = at + 1) {
    ASSERT_GT(at, from);
    EXPECT_EQ(text[at - 1], '\r') << "line " << lines << " ends without CR";
    EXPECT_LE(at - 1 - from, 75u) << "line " << lines << " is longer than 75 octets";
    ++lines;
  }
  // Holds only when the text ends with a line break; an unfinished last line would leave from
  // short of the end.
  EXPECT_EQ(from, text.size());
  // Looked for in the raw text, because libical undoes the escapes: the summary compared below has
  // its plain comma, semicolon and backslash again.
  EXPECT_NE(text.find("\\,"), std::string::npos);
  EXPECT_NE(text.find("\\;"), std::string::npos);
  EXPECT_NE(text.find("\\\\"), std::string::npos);
  const std::vector<Event> events = parse(text);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].summary, "\xC3\xBC\xC2\xA3\xC3\x9F\xE2\x96\x88, a;b\\c and more words to fill");
  std::string blocks;
  for (int i = 0; i < 37; ++i) blocks += "\xE2\x96\x88";  // 111 octets: folded
  EXPECT_EQ(events[1].summary, blocks);
}

TEST(IcsExport, MessagesOnlyWhenAskedAsOneAllDayEventPerDay) {
  const std::vector<Day> days = {
      day("940314", {{5, "Bring raincoat"}, {33, "A- Dentist"}, {60, "  Call home  "}}),
      day("940315", {{10, "A- only an appointment"}}),
  };
  EXPECT_EQ(parse(ics_from_days(days, false, kStamp).text).size(), 2u);

  const IcsExport out = ics_from_days(days, true, kStamp);
  EXPECT_EQ(out.message_days, 1);
  // In order: the appointment of the 14th, the messages of the 14th, the appointment of the 15th.
  // The 15th has no message and so gets no message event.
  const std::vector<Event> events = parse(out.text);
  ASSERT_EQ(events.size(), 3u);
  const Event& messages = events[1];
  EXPECT_TRUE(messages.messages);
  EXPECT_EQ(messages.start, "19940314");
  // The end date is exclusive, so the 15th as end means the 14th alone.
  EXPECT_EQ(messages.end, "19940315");
  EXPECT_EQ(messages.summary, "Bring raincoat");
  // The summary takes the first message only, while the description holds them all, trimmed and
  // one to a line.
  EXPECT_EQ(messages.description, "Bring raincoat\nCall home");
  EXPECT_FALSE(events[0].messages);
}

TEST(IcsExport, RecordsWhoseKeyIsNoDateAreLeftOutAndNamed) {
  // 29 February 1993 is a day the calendar holds, but no date another
  // program would take.
  const std::vector<Day> days = {
      day("930229", {{33, "A- common year"}}), day("930230", {{33, "A- no such day"}}),
      day("93AB01", {{33, "A- damaged key"}}), day("960229", {{33, "A- leap day"}})};
  const IcsExport out = ics_from_days(days, false, kStamp);
  // A bad key costs only its own record: it is named in the order met, and the good day after it
  // is still exported.
  EXPECT_EQ(out.bad_keys, (std::vector<std::string>{"930229", "930230", "93AB01"}));
  const std::vector<Event> events = parse(out.text);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].start, "19960229T080000");
}

TEST(IcsExport, NulsOfADamagedDayAreTrimmedAsTheBlanksTheyShow) {
  // A retrieved backup may hold NULs; they show as spaces. Left at the ends
  // of a text, libical would drop them (or the whole value, when nothing
  // else is there, with an error).
  const std::string nuls(40, '\0');
  const std::vector<Day> days = {
      day("940314", {{5, nuls},
                     {33, with_nuls("A-\0\0 Dentist \0\0")},
                     {34, with_nuls("A-\0\0\0")},
                     {60, with_nuls("\0\0Call home\0")}}),
      day("940315", {{5, nuls}}),
  };
  const IcsExport out = ics_from_days(days, true, kStamp);
  EXPECT_NE(out.text.find("\r\nSUMMARY:Dentist\r\n"), std::string::npos) << out.text;
  EXPECT_NE(out.text.find("\r\nSUMMARY:Call home\r\n"), std::string::npos) << out.text;
  // Nothing follows the tag: the SUMMARY stays, empty, for calcurse's sake.
  EXPECT_NE(out.text.find("\r\nSUMMARY:\r\n"), std::string::npos) << out.text;
  // A line of NULs shows blank and carries no message.
  EXPECT_EQ(out.message_days, 1);
  // Walks the tree itself instead of calling parse(), because libical gives a null summary for the
  // blank appointment.
  icalcomponent* root = icalparser_parse_string(out.text.c_str());
  ASSERT_NE(root, nullptr);
  int events = 0;
  for (icalcomponent* e = icalcomponent_get_first_component(root, ICAL_VEVENT_COMPONENT); e != nullptr;
       e = icalcomponent_get_next_component(root, ICAL_VEVENT_COMPONENT), ++events) {
    const char* summary = icalcomponent_get_summary(e);
    if (summary == nullptr) continue;  // the blank appointment
    EXPECT_EQ(icalcomponent_count_errors(e), 0) << summary;
    if (const char* d = icalcomponent_get_description(e)) {
      EXPECT_STREQ(d, "Call home");
    }
  }
  // Dentist, the blank appointment and the message event of the 14th. The count goes up in the
  // loop's header, so the continue above does not skip it.
  EXPECT_EQ(events, 3);
  icalcomponent_free(root);
}

TEST(IcsExport, AnEmptyCalendarIsAValidCalendarWithoutEvents) {
  const std::string text = ics_from_days({}, true, kStamp).text;
  // rfind from position 0 can match only at the very start, so this asks whether the text begins
  // with the line.
  EXPECT_EQ(text.rfind("BEGIN:VCALENDAR\r\n", 0), 0u);
  EXPECT_TRUE(parse(text).empty());
}

}  // namespace
}  // namespace kivo::exchange
