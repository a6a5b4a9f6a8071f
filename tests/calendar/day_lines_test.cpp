// Tests of the day unit: which keys name a day of the calendar, the text an
// appointment line carries, and the half hour of each line.
#include "calendar/day_lines.h"

#include <gtest/gtest.h>

#include <string>

namespace kivo::calendar {
namespace {

// The two checks differ on one point: check_day_key accepts 29 February in any year, while
// check_real_date wants a leap year. The reasons name the year as 19YY, so 260229 is refused as a
// day of 1926.
TEST(DayKey, TheKeysTheCalendarCanStoreAndWhyTheOthersAreNot) {
  const struct {
    const char* key;
    bool day;            // check_day_key
    bool real;           // check_real_date
    const char* reason;  // of check_day_key, or of check_real_date when only it refuses
  } cases[] = {
      {"930505", true, true, ""},
      {"000101", true, true, ""},
      {"991231", true, true, ""},
      {"261225", true, true, ""},  // a clock past 1999 works on year digits 26
      {"920229", true, true, ""},
      {"000229", true, true, ""},  // 00 is a leap year of the calendar
      {"910229", true, false, "month 02 of 1991 has no day 29"},
      {"260229", true, false, "month 02 of 1926 has no day 29"},
      {"930230", false, false, "month 02 of 1993 has no day 30"},
      {"930431", false, false, "month 04 of 1993 has no day 31"},
      {"931232", false, false, "month 12 of 1993 has no day 32"},
      {"930100", false, false, "month 01 of 1993 has no day 00"},
      {"931301", false, false, "there is no month 13"},
      {"930001", false, false, "there is no month 00"},
      {"9A0101", false, false, "the key is not six digits"},
      {"93050", false, false, "the key is not six digits"},
      {"9305051", false, false, "the key is not six digits"},
      {"", false, false, "the key is not six digits"},
      {" 30505", false, false, "the key is not six digits"},
  };
  for (const auto& c : cases) {
    const base::Result<> day = check_day_key(c.key);
    const base::Result<> real = check_real_date(c.key);
    EXPECT_EQ(day.ok(), c.day) << c.key;
    EXPECT_EQ(real.ok(), c.real) << c.key;
    // When the day check accepts the key, the row's reason belongs to the real-date check, and it
    // is empty if that accepts too. Otherwise the reason comes from the day check.
    EXPECT_EQ(c.day ? real.reason() : day.reason(), c.reason) << c.key;
    // A key refused by the first check must be refused by the second in the same words, so callers
    // may use either message.
    if (!c.day) {
      EXPECT_EQ(real.reason(), day.reason()) << c.key;
    }
  }
}

TEST(AppointmentLine, TheTagAnywhereInTheFortyCharactersAndTheTextAfterIt) {
  // The tag takes two characters, so 39 is the last column where it still fits within forty. One
  // more place of filler and it no longer counts, as the next string shows with its tag at 41.
  const std::string tag_at_39 = std::string(38, 'x') + "A-";
  const std::string tag_past_40 = std::string(40, 'x') + "A- late";
  const struct {
    const char* id;
    std::string line;
    bool appointment;
    std::string text;
  } cases[] = {
      {"at the start", "A- Dentist", true, " Dentist"},
      {"no space after", "A-midnight", true, "midnight"},
      {"after spaces", "   A-  Call Bob  ", true, "  Call Bob  "},
      {"inside a word", "Meet KA-7 crew", true, "7 crew"},
      {"the first of two", "A- one A- two", true, " one A- two"},
      {"characters 39-40", tag_at_39, true, ""},
      {"past the 40", tag_past_40, false, tag_past_40},
      {"small a", "a- lunch", false, "a- lunch"},
      {"space between", "A -lunch", false, "A -lunch"},
      {"blank", std::string(40, ' '), false, std::string(40, ' ')},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_appointment_line(c.line), c.appointment) << c.id;
    // A line without a tag is returned whole, blanks included; with a tag, what follows is
    // returned untrimmed.
    EXPECT_EQ(appointment_text(c.line), c.text) << c.id;
  }
}

// Making a line and reading it back does not return the same text: the blank after the tag stays
// in front, and the forty-column width leaves 37 characters of the text. Text that itself starts
// with a tag survives, because only the first tag is taken off.
TEST(AppointmentLine, MadeFromItsTextAndReadBack) {
  EXPECT_EQ(appointment_line_of("John Jones"), "A- John Jones");
  EXPECT_EQ(appointment_line_of(""), "A- ");
  const std::string long_text(40, 'x');
  const std::string cut = appointment_line_of(long_text);
  EXPECT_EQ(cut, "A- " + std::string(37, 'x')) << "cut to the line width";
  for (const std::string& text : {std::string("Dentist"), std::string("A- nested"), long_text}) {
    const std::string line = appointment_line_of(text);
    EXPECT_TRUE(is_appointment_line(line)) << text;
    // Forty columns less the two of the tag leave 38: the blank and up to 37 characters.
    EXPECT_EQ(appointment_text(line), (" " + text).substr(0, 38)) << text;
  }
}

TEST(LineHalfHour, FourLinesAnHourAndTheFirstLineOfEachHalfHour) {
  for (int line = 1; line <= kLinesPerDay; ++line) {
    const HalfHour half = line_half_hour(line);
    EXPECT_EQ(half.hour, (line - 1) / 4) << "line " << line;
    EXPECT_EQ(half.minute, (line - 1) % 4 < 2 ? 0 : 30) << "line " << line;
    const int first = first_line_of_half_hour(half.hour, half.minute);
    EXPECT_TRUE(first == line || first == line - 1) << "line " << line << " first " << first;
    EXPECT_EQ(first % 2, 1) << "a half hour starts on an odd line";
  }
  EXPECT_EQ(first_line_of_half_hour(8, 29), 33);
  EXPECT_EQ(first_line_of_half_hour(8, 30), 35);
  EXPECT_EQ(first_line_of_half_hour(23, 59), 95);
  // Line numbers just outside the day give blanks of the full width, so a caller can print the
  // result without checking the range first.
  EXPECT_EQ(line_time(0), std::string(kLineTimeWidth, ' '));
  EXPECT_EQ(line_time(kLinesPerDay + 1), std::string(kLineTimeWidth, ' '));
}

}  // namespace
}  // namespace kivo::calendar
