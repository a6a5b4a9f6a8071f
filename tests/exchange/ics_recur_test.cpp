// Rules of seconds, minutes and hours: a table of rules with the
// occurrences RFC 5545 gives them (among them ones libical's iterator gets
// wrong or never ends on), the work bounded on a rule that matches once in
// four years, and the same occurrences as libical where libical is right.
#include "exchange/ics_recur.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace kivo::exchange {
namespace {

struct Expansion {
  std::vector<std::string> times;
  ExpandEnd end = ExpandEnd::Ended;
  long steps = 0;
};

Expansion expand(const std::string& rule, const char* start, std::size_t at_most, int last_year = 2090,
                 const char* from = nullptr, long max_steps = 20000000) {
  const icalrecurrencetype recur = icalrecurrencetype_from_string(rule.c_str());
  Expansion out;
  out.end = expand_sub_daily(recur, icaltime_from_string(start),
                             from == nullptr ? icaltime_null_time() : icaltime_from_string(from), last_year,
                             max_steps, out.steps, [&](icaltimetype t) {
                               out.times.emplace_back(icaltime_as_ical_string(t));
                               return out.times.size() < at_most;
                             });
  return out;
}

TEST(SubDailyRules, GiveTheOccurrencesOfTheStandard) {
  struct Row {
    const char* rule;
    const char* start;
    std::vector<std::string> want;  // the first ones, or all when `end` is Ended
    ExpandEnd end;
  };
  const Row rows[] = {
      // The grid runs on across days: 9, 14, 19, then 0, 5, 10 of the next day.
      {"FREQ=HOURLY;INTERVAL=5;BYHOUR=10,11",
       "19950301T091520",
       {"19950302T101520", "19950303T111520", "19950307T101520", "19950308T111520"},
       ExpandEnd::Stopped},
      {"FREQ=HOURLY;BYMINUTE=10,20;BYSETPOS=2",
       "19950301T091520",
       {"19950301T092020", "19950301T102020", "19950301T112020"},
       ExpandEnd::Stopped},
      {"FREQ=HOURLY;BYMINUTE=20,10;UNTIL=19950301T112000",
       "19950301T091520",
       {"19950301T092020", "19950301T101020", "19950301T102020", "19950301T111020"},
       ExpandEnd::Ended},
      {"FREQ=SECONDLY;INTERVAL=40;BYSECOND=0,20",
       "19950301T091520",
       {"19950301T091520", "19950301T091600", "19950301T091720", "19950301T091800"},
       ExpandEnd::Stopped},
      {"FREQ=MINUTELY;INTERVAL=1441;BYDAY=TU",
       "19950301T091520",
       {"19950307T092120", "19950314T092820"},
       ExpandEnd::Stopped},
      // Counted from the end of the month and of the year.
      {"FREQ=HOURLY;BYMONTHDAY=-31;BYHOUR=10;COUNT=3",
       "19950301T100000",
       {"19950301T100000", "19950501T100000", "19950701T100000"},
       ExpandEnd::Ended},
      {"FREQ=HOURLY;BYYEARDAY=-306;COUNT=2",
       "19950301T091520",
       {"19950301T091520", "19950301T101520"},
       ExpandEnd::Ended},
      {"FREQ=MINUTELY;BYMONTH=2;BYMONTHDAY=29;BYHOUR=23;BYMINUTE=59;BYSECOND=30,15",
       "19950301T000000",
       {"19960229T235915", "19960229T235930", "20000229T235915", "20000229T235930"},
       ExpandEnd::Stopped},
      {"FREQ=SECONDLY;COUNT=3",
       "19951231T235959",
       {"19951231T235959", "19960101T000000", "19960101T000001"},
       ExpandEnd::Ended},
      // A date as the start gives each day once; COUNT counts every period.
      {"FREQ=HOURLY;INTERVAL=5;COUNT=6", "19950301", {"19950301", "19950302"}, ExpandEnd::Ended},
      // No day ever passes: a BYDAY with a number, a 30 February.
      {"FREQ=MINUTELY;BYDAY=1MO", "19950301T091520", {}, ExpandEnd::PastYears},
      {"FREQ=SECONDLY;BYMONTH=2;BYMONTHDAY=30", "19950301T091520", {}, ExpandEnd::PastYears},
      // The grid never reaches an odd second from an even one.
      {"FREQ=SECONDLY;INTERVAL=2;BYSECOND=1,3,5,7,9,11,13,15,17,19,21,23,25,27,29,31,33,35,37,39,41,43,45,47,"
       "49,51,53,55,57,59",
       "19950301T091520",
       {},
       ExpandEnd::Ended},
  };
  for (const Row& row : rows) {
    const Expansion got = expand(row.rule, row.start, row.end == ExpandEnd::Stopped ? row.want.size() : 100);
    EXPECT_EQ(got.times, row.want) << row.rule;
    EXPECT_EQ(got.end, row.end) << row.rule;
  }
}

TEST(SubDailyRules, PassOverTheDaysBeforeTheFirstOneAsked) {
  // Every 7 hours from midnight: the first on 10 March is hour 217 at 1:00.
  Expansion got = expand("FREQ=HOURLY;INTERVAL=7", "19950301T000000", 2, 2090, "19950310T000000");
  EXPECT_EQ(got.times, (std::vector<std::string>{"19950310T010000", "19950310T080000"}));
  EXPECT_EQ(got.steps, 1 + 2);  // one day, and its periods up to the second one
  // A COUNT must be counted from the start.
  got = expand("FREQ=HOURLY;INTERVAL=7;COUNT=2", "19950301T000000", 2, 2090, "19950310T000000");
  EXPECT_EQ(got.times, (std::vector<std::string>{"19950301T000000", "19950301T070000"}));
}

// The work is the days walked and the periods looked at on the days that
// pass, whatever the rule; the caller's cap ends the walk.
TEST(SubDailyRules, WorkIsBoundedByTheDaysAndTheMatches) {
  Expansion got = expand("FREQ=MINUTELY;BYMONTH=2;BYMONTHDAY=29", "19950301T090000", 1000000);
  EXPECT_EQ(got.end, ExpandEnd::PastYears);
  EXPECT_EQ(got.times.size(), 24U * 1440U);  // 1996 to 2088
  EXPECT_EQ(got.times.front(), "19960229T000000");
  EXPECT_EQ(got.times.back(), "20880229T235900");
  EXPECT_LT(got.steps, 35000 + 24 * 1440 + 10);  // about 35,000 days of 1995-2090
  // A grid of 32,767 seconds, two or three a day, drifting through the
  // hours: only its seconds of 12:00-12:59 are taken (3,847 up to 2090).
  got = expand("FREQ=SECONDLY;INTERVAL=32767;BYHOUR=12", "19950301T000000", 1000000);
  EXPECT_EQ(got.times.size(), 3847U);
  EXPECT_EQ(std::vector<std::string>(got.times.begin(), got.times.begin() + 2),
            (std::vector<std::string>{"19950302T122428", "19950313T122151"}));
  EXPECT_LT(got.steps, 5 * 35000);
  got = expand("FREQ=SECONDLY;BYMONTH=2;BYMONTHDAY=30", "19950301T091520", 10, 2090, nullptr, 1000);
  EXPECT_EQ(got.end, ExpandEnd::OutOfSteps);
  EXPECT_TRUE(got.times.empty());
}

struct IteratorFree {
  void operator()(icalrecur_iterator* it) const { icalrecur_iterator_free(it); }
};

// libical is right on these rules, and quick: the same occurrences.
TEST(SubDailyRules, AgreeWithLibicalWhereItIsRight) {
  const char* const rules[] = {
      "FREQ=HOURLY;INTERVAL=5;BYMINUTE=10,50",
      "FREQ=HOURLY;BYSECOND=5,7",
      "FREQ=MINUTELY;INTERVAL=7",
      "FREQ=SECONDLY;INTERVAL=17;COUNT=300",
      "FREQ=HOURLY;BYDAY=MO,FR;BYMONTH=3,4",
      "FREQ=HOURLY;INTERVAL=3;UNTIL=19950310T000000",
      "FREQ=HOURLY;BYMONTHDAY=1,15",
      "FREQ=HOURLY;BYYEARDAY=60,61;BYMINUTE=0,30",
      "FREQ=MINUTELY;INTERVAL=90;BYDAY=SA,SU",
      "FREQ=MINUTELY;BYMONTH=3;BYMONTHDAY=2,3;BYSECOND=1,2",
  };
  for (const char* rule : rules) {
    const char* start = "19950301T091520";
    const icalrecurrencetype recur = icalrecurrencetype_from_string(rule);
    std::unique_ptr<icalrecur_iterator, IteratorFree> it(
        icalrecur_iterator_new(recur, icaltime_from_string(start)));
    ASSERT_NE(it, nullptr) << rule;
    std::vector<std::string> want;
    for (icaltimetype t = icalrecur_iterator_next(it.get()); !icaltime_is_null_time(t) && want.size() < 2000;
         t = icalrecur_iterator_next(it.get())) {
      want.emplace_back(icaltime_as_ical_string(t));
    }
    EXPECT_EQ(expand(rule, start, 2000).times, want) << rule;
  }
}

}  // namespace
}  // namespace kivo::exchange
