// Building the iCalendar text of the calendar with libical; see
// ics_export.h.
#include "exchange/ics_export.h"

#include <libical/ical.h>

#include <memory>

#include "calendar/dates.h"
#include "calendar/day_lines.h"
#include "text/cp437.h"

namespace kivo::exchange {

namespace {

struct ComponentFree {
  void operator()(icalcomponent* c) const { icalcomponent_free(c); }
};
using Component = std::unique_ptr<icalcomponent, ComponentFree>;

icaltimetype day_of(const std::string& key) {
  icaltimetype t = icaltime_null_time();
  t.is_date = 1;
  t.year = real_year(calendar::two_digit_value(key.substr(0, 2)));
  t.month = calendar::two_digit_value(key.substr(2, 2));
  t.day = calendar::two_digit_value(key.substr(4, 2));
  return t;
}

// The half hour the appointment list shows for the line.
icaltimetype line_start(const std::string& key, int line) {
  icaltimetype t = day_of(key);
  const calendar::HalfHour half = calendar::line_half_hour(line);
  t.is_date = 0;
  t.hour = half.hour;
  t.minute = half.minute;
  return t;
}

icalcomponent* add_event(icalcomponent* calendar, const std::string& uid, icaltimetype start,
                         icaltimetype end, icaltimetype stamp, const std::string& summary) {
  icalcomponent* event = icalcomponent_new_vevent();
  icalcomponent_add_property(event, icalproperty_new_uid(uid.c_str()));
  icalcomponent_add_property(event, icalproperty_new_dtstamp(stamp));
  icalcomponent_add_property(event, icalproperty_new_dtstart(start));
  icalcomponent_add_property(event, icalproperty_new_dtend(end));
  icalcomponent_add_property(event, icalproperty_new_summary(summary.c_str()));
  icalcomponent_add_component(calendar, event);
  return event;
}

}  // namespace

std::string event_uid(const std::string& key, int line) {
  return std::to_string(day_of(key).year) + key.substr(2) + "-" + calendar::two_digits(line) + "@kivo";
}

IcsExport ics_from_days(const std::vector<Day>& days, bool with_messages, std::time_t stamp_time) {
  IcsExport out;
  Component calendar(icalcomponent_new_vcalendar());
  icalcomponent_add_property(calendar.get(), icalproperty_new_version("2.0"));
  icalcomponent_add_property(calendar.get(), icalproperty_new_prodid("-//Kivo//Kivo calendar//EN"));
  const icaltimetype stamp = icaltime_from_timet_with_zone(stamp_time, 0, icaltimezone_get_utc_timezone());

  for (const Day& day : days) {
    if (!calendar::check_real_date(day.key)) {
      out.bad_keys.push_back(day.key);
      continue;
    }
    std::string messages;
    std::string first_message;
    for (const DayEntry& entry : day_entries(day.text)) {
      if (!entry.appointment) {
        const std::string line = text::utf8_from_cp437(trim_spaces(entry.text));
        if (first_message.empty()) first_message = line;
        messages += (messages.empty() ? "" : "\n") + line;
        continue;
      }
      const icaltimetype start = line_start(day.key, entry.line);
      icaltimetype end = start;
      icaltime_adjust(&end, 0, 0, 30, 0);
      add_event(calendar.get(), event_uid(day.key, entry.line), start, end, stamp,
                text::utf8_from_cp437(appointment_summary(entry.text)));
      ++out.events;
    }
    if (with_messages && !messages.empty()) {
      const icaltimetype start = day_of(day.key);
      icaltimetype end = start;
      icaltime_adjust(&end, 1, 0, 0, 0);
      icalcomponent* event =
          add_event(calendar.get(), std::to_string(start.year) + day.key.substr(2) + "-messages@kivo", start,
                    end, stamp, first_message);
      icalcomponent_add_property(event, icalproperty_new_description(messages.c_str()));
      icalproperty* mark = icalproperty_new_x("TRUE");
      icalproperty_set_x_name(mark, kMessagesProperty);
      icalcomponent_add_property(event, mark);
      ++out.message_days;
    }
  }
  char* text = icalcomponent_as_ical_string_r(calendar.get());
  if (text != nullptr) {
    out.text = text;
    icalmemory_free_buffer(text);
  }
  return out;
}

}  // namespace kivo::exchange
