// Writing the iCalendar text of the calendar; see ics_export.h.
#include "exchange/ics_export.h"

#include <cstdio>

#include "calendar/dates.h"
#include "calendar/day_lines.h"
#include "exchange/vcard.h"
#include "text/cp437.h"

namespace kivo::exchange {

namespace {

// Builds iCalendar text by appending to one string. The constructor writes the calendar's head,
// each add() turns one day record into events, and finish() writes the end line and hands the
// result over, so the calls must come in that order. Appointments are written as they are met,
// while a day's messages are gathered first and follow as one event.
struct Date {
  int year = 0;
  int month = 0;
  int day = 0;
};

Date date_of(std::string_view key) {
  return {real_year(calendar::two_digit_value(key.substr(0, 2))), calendar::two_digit_value(key.substr(2, 2)),
          calendar::two_digit_value(key.substr(4, 2))};
}

std::string date_text(Date d) {
  char text[40];
  std::snprintf(text, sizeof text, "%04d%02d%02d", d.year, d.month, d.day);
  return text;
}

// No Z and no zone follow the digits, which is what makes the time a floating one.
std::string time_text(Date d, int hour, int minute) {
  char text[48];
  std::snprintf(text, sizeof text, "%04d%02d%02dT%02d%02d00", d.year, d.month, d.day, hour, minute);
  return text;
}

// Needs a month from 1 to 12, as it indexes the month table. 31 December 1999 gives 1 January
// 2000, and 28 February 1996 gives the 29th because of the leap day.
Date next_day(Date d) {
  const bool leap = (d.year % 4 == 0 && d.year % 100 != 0) || d.year % 400 == 0;
  const int days =
      calendar::kMonthDays[static_cast<std::size_t>(d.month - 1)] + (leap && d.month == 2 ? 1 : 0);
  if (++d.day > days) {
    d.day = 1;
    if (++d.month > 12) {
      d.month = 1;
      ++d.year;
    }
  }
  return d;
}

// Escaping comes before folding, since the line breaks that folding inserts must not be escaped as
// text.
void text_property(std::string& out, std::string_view name, const std::string& utf8) {
  out += fold_content_line(std::string(name) + ":" + vcard_escape(utf8));
}

}  // namespace

std::string event_uid(const std::string& key, int line) {
  return date_text(date_of(key)) + "-" + calendar::two_digits(line) + "@kivo";
}

IcsWriter::IcsWriter(bool with_messages, std::time_t stamp) : with_messages_(with_messages) {
  std::tm tm{};
  gmtime_r(&stamp, &tm);
  char text[64];
  std::snprintf(text, sizeof text, "%04d%02d%02dT%02d%02d%02dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  stamp_ = text;
  out_.text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Kivo//Kivo calendar//EN\r\n";
}

void IcsWriter::add(std::string_view key, std::string_view text) {
  // A record with such a key gives no events; its key is kept for the caller to report.
  if (!calendar::check_real_date(key)) {
    out_.bad_keys.emplace_back(key);
    return;
  }
  const Date date = date_of(key);
  std::string messages;
  std::string first_message;
  for (const DayEntry& entry : day_entries(text)) {
    if (!entry.appointment) {
      // Trimmed as shown: NUL shows as a space too. A line that shows
      // blank carries no message.
      const std::string line = trim_spaces(text::utf8_from_cp437(entry.text));
      if (line.empty()) continue;
      if (first_message.empty()) first_message = line;
      messages += (messages.empty() ? "" : "\n") + line;
      continue;
    }
    // A half hour long, from the half hour the appointment list shows.
    const calendar::HalfHour half = calendar::line_half_hour(entry.line);
    const int end_minutes = half.hour * 60 + half.minute + 30;
    // The last half hour ends at 23 * 60 + 30 + 30 = 1440 minutes, which is written as 00:00 of
    // the next day; 9:30 gives 600 and so 10:00.
    const std::string end = end_minutes == 24 * 60 ? time_text(next_day(date), 0, 0)
                                                   : time_text(date, end_minutes / 60, end_minutes % 60);
    std::string& out = out_.text;
    out += "BEGIN:VEVENT\r\nUID:" + event_uid(std::string(key), entry.line) + "\r\nDTSTAMP:" + stamp_ +
           "\r\nDTSTART:" + time_text(date, half.hour, half.minute) + "\r\nDTEND:" + end + "\r\n";
    // Trimmed a second time because the conversion can turn a NUL at either end into a space.
    text_property(out, "SUMMARY", trim_spaces(text::utf8_from_cp437(appointment_summary(entry.text))));
    out += "END:VEVENT\r\n";
    ++out_.events;
  }
  if (with_messages_ && !messages.empty()) {
    std::string& out = out_.text;
    // DTEND is exclusive, so an event of one day ends on the date after it.
    out += "BEGIN:VEVENT\r\nUID:" + date_text(date) + "-messages@kivo\r\nDTSTAMP:" + stamp_ +
           "\r\nDTSTART;VALUE=DATE:" + date_text(date) + "\r\nDTEND;VALUE=DATE:" + date_text(next_day(date)) +
           "\r\n";
    text_property(out, "SUMMARY", first_message);
    text_property(out, "DESCRIPTION", messages);
    out += std::string(kMessagesProperty) + ":TRUE\r\nEND:VEVENT\r\n";
    ++out_.message_days;
  }
}

IcsExport IcsWriter::finish() {
  out_.text += "END:VCALENDAR\r\n";
  // Moves the text and counts out, so the writer must not be used afterwards.
  return std::move(out_);
}

IcsExport ics_from_days(const std::vector<Day>& days, bool with_messages, std::time_t stamp) {
  IcsWriter writer(with_messages, stamp);
  for (const Day& day : days) writer.add(day.key, day.text);
  return writer.finish();
}

}  // namespace kivo::exchange
