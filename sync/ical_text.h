// The content lines of an iCalendar file, read and written by hand so that
// an edit touches only the lines it changes: every other line of an item
// (its DESCRIPTION, alarms, attendees, the server's own properties) goes
// back byte for byte as the server wrote it.
//
// A content line is unfolded (a line end followed by a space or a tab
// continues it) and split into its name, its parameters and its value; a
// colon inside a quoted parameter value is no end of the name.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kivo::sync {

struct ContentLine {
  std::string raw;     // as written, folded, with its line end
  std::string name;    // upper case
  std::string params;  // as written after the name, ";TZID=Europe/Berlin"; "" for none
  std::string value;   // as written, escaped
};

// The content lines of `text`; a file without a line end at its end gives
// its last line all the same.
std::vector<ContentLine> content_lines(std::string_view text);

// A new content line, folded, ending in CRLF.
ContentLine make_line(std::string_view name, std::string_view params, std::string_view value);

// The lines joined back into a file.
std::string joined(const std::vector<ContentLine>& lines);

// `text` with a-z upper-cased, as names and keywords of iCalendar and vCard
// compare.
std::string upper_ascii(std::string_view text);

// The parameters of a line's `params` (";TZID=x;VALUE=DATE"), each as
// written without its ';' ("TZID=x"); a ';' inside quotes is kept.
std::vector<std::string> params_of(std::string_view params);

// The value of parameter `name` (upper case, "TZID") of `params`, its
// quotes taken off; "" when it is not there.
std::string param_value(std::string_view params, std::string_view name);

// A TEXT value unescaped ("\n" a line break, "\," a comma), and escaped.
std::string unescaped(std::string_view value);
std::string escaped(std::string_view text);

}  // namespace kivo::sync
