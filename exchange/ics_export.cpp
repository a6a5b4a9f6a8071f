// Writing the iCalendar text of the calendar; see ics_export.h.
#include "exchange/ics_export.h"

#include <cstdio>

#include "calendar/day.h"
#include "calendar/day_lines.h"
#include "exchange/vcard.h"
#include "text/cp437.h"
#include "text/fixed_text.h"

namespace kivo::exchange {

namespace {

// The iCalendar date-time "19930505T083000".
std::string time_text(const calendar::RealDate& d, int hour, int minute) {
  // "T", six digits and the end mark take 8 of the 16 bytes. The seconds are fixed at 00, and 8
  // and 30 give "T083000".
  char text[16];
  std::snprintf(text, sizeof text, "T%02d%02d00", hour, minute);
  return d.text() + text;
}

// The real date of a key the caller has found to be one.
calendar::RealDate date_of(std::string_view key) {
  // A key that gives no day would quietly yield the date of a default Day, so add() turns bad keys
  // away before it comes here.
  return calendar::Day::from_key(key).value_or(calendar::Day()).real();
}

// Escaping comes before folding because it lengthens the text; the fold has to measure the
// finished line, property name included.
void text_property(std::string& out, std::string_view name, const std::string& utf8) {
  out += fold_content_line(std::string(name) + ":" + vcard_escape(utf8));
}

}  // namespace

// A UID is the real date, "-", the line's two digits and "@kivo".
constexpr std::string_view kUidEnd = "@kivo";
constexpr std::size_t kUidDateLength = 8;
constexpr std::size_t kUidLineLength = 2;
// 8 + 1 + 2 + 5 = 16, the length of "19930505-34@kivo".
constexpr std::size_t kUidLength = kUidDateLength + 1 + kUidLineLength + kUidEnd.size();

// own_place_of() takes this form apart again, and an import uses it to put an event back on its
// old line, so the two have to change together. Lines run from 1 to 96 and fit two digits.
std::string event_uid(const std::string& key, int line) {
  return date_of(key).text() + "-" + calendar::two_digits(line) + std::string(kUidEnd);
}

std::optional<OwnPlace> own_place_of(std::string_view uid) {
  // The size is compared first, which makes the fixed positions below valid for any input. It also
  // rules out the UIDs of message days: "19930505-messages@kivo" has 22 characters.
  if (uid.size() != kUidLength || uid[kUidDateLength] != '-' || !uid.ends_with(kUidEnd)) return std::nullopt;
  const std::optional<calendar::RealDate> date = calendar::RealDate::from_text(uid.substr(0, kUidDateLength));
  const std::string_view line = uid.substr(kUidDateLength + 1, kUidLineLength);
  if (!date || !text::is_digit(line[0]) || !text::is_digit(line[1])) return std::nullopt;
  const std::optional<calendar::Day> named = calendar::Day::from_real(*date);
  if (!named) return std::nullopt;
  return OwnPlace{*named, (line[0] - '0') * 10 + (line[1] - '0')};
}

// The stamp is broken down as UTC, as its closing "Z" demands, and is formatted once for all
// events.
IcsWriter::IcsWriter(bool with_messages, std::time_t stamp) : with_messages_(with_messages) {
  std::tm tm{};
  gmtime_r(&stamp, &tm);
  char text[64];
  // tm_year counts from 1900 and tm_mon from 0: May 1993 arrives as 93 and 4 and is written
  // "199305".
  std::snprintf(text, sizeof text, "%04d%02d%02dT%02d%02d%02dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  stamp_ = text;
  out_.text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Kivo//Kivo calendar//EN\r\n";
}

// Appointments are written as their lines come up, while messages are collected and follow as one
// event at the end of the day. A bad key adds nothing to the text.
void IcsWriter::add(std::string_view key, std::string_view text) {
  if (!calendar::check_real_date(key)) {
    out_.bad_keys.emplace_back(key);
    return;
  }
  const calendar::RealDate date = date_of(key);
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
    // Minutes since midnight: 8:30 gives 540, so 9:00. The half hour at 23:30 gives 1440, which
    // has to be written as 0:00 of the next day because there is no hour 24.
    const int end_minutes = half.hour * 60 + half.minute + 30;
    const std::string end = end_minutes == 24 * 60 ? time_text(date.next(), 0, 0)
                                                   : time_text(date, end_minutes / 60, end_minutes % 60);
    std::string& out = out_.text;
    out += "BEGIN:VEVENT\r\nUID:" + event_uid(std::string(key), entry.line) + "\r\nDTSTAMP:" + stamp_ +
           "\r\nDTSTART:" + time_text(date, half.hour, half.minute) + "\r\nDTEND:" + end + "\r\n";
    text_property(out, "SUMMARY", trim_spaces(text::utf8_from_cp437(appointment_summary(entry.text))));
    out += "END:VEVENT\r\n";
    ++out_.events;
  }
  if (with_messages_ && !messages.empty()) {
    std::string& out = out_.text;
    // DTEND is the first day not covered, so messages of May 5 end on May 6.
    out += "BEGIN:VEVENT\r\nUID:" + date.text() + "-messages@kivo\r\nDTSTAMP:" + stamp_ +
           "\r\nDTSTART;VALUE=DATE:" + date.text() + "\r\nDTEND;VALUE=DATE:" + date.next().text() + "\r\n";
    text_property(out, "SUMMARY", first_message);
    text_property(out, "DESCRIPTION", messages);
    out += std::string(kMessagesProperty) + ":TRUE\r\nEND:VEVENT\r\n";
    ++out_.message_days;
  }
}

// Call it once, after the last add(): it closes the calendar and moves the result out, leaving the
// writer without its header and counts.
IcsExport IcsWriter::finish() {
  out_.text += "END:VCALENDAR\r\n";
  return std::move(out_);
}

// For callers that already hold all the days; the text is the same as from adding them one at a
// time.
IcsExport ics_from_days(const std::vector<Day>& days, bool with_messages, std::time_t stamp) {
  IcsWriter writer(with_messages, stamp);
  for (const Day& day : days) writer.add(day.key, day.text);
  return writer.finish();
}

}  // namespace kivo::exchange
