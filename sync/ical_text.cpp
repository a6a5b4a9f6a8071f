// Content lines of iCalendar text; see ical_text.h.
#include "sync/ical_text.h"

#include <cctype>

#include "exchange/vcard.h"

namespace kivo::sync {

namespace {

// Splits an unfolded line into its name, parameters and value.
void split(std::string_view logical, ContentLine& line) {
  // The search for the colon goes on from the end of the name, so a line without a ';' gets empty
  // params.
  std::size_t name_end = 0;
  while (name_end < logical.size() && logical[name_end] != ';' && logical[name_end] != ':') ++name_end;
  line.name = upper_ascii(logical.substr(0, name_end));
  // Only the first colon outside quotes ends the parameters: ATTENDEE;CN="a:b":mailto:c gives the
  // params ;CN="a:b" and the value mailto:c.
  bool quoted = false;
  std::size_t colon = name_end;
  for (; colon < logical.size(); ++colon) {
    const char c = logical[colon];
    if (c == '"') quoted = !quoted;
    if (c == ':' && !quoted) break;
  }
  line.params = std::string(logical.substr(name_end, colon - name_end));
  // A line with no such colon keeps everything after its name in params and gets an empty value.
  line.value = colon < logical.size() ? std::string(logical.substr(colon + 1)) : std::string();
}

}  // namespace

std::string upper_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::vector<ContentLine> content_lines(std::string_view text) {
  std::vector<ContentLine> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    ContentLine line;
    std::string logical;
    std::size_t end = at;
    // One physical line, then each continuation that follows it.
    for (bool first = true; end < text.size() && (first || text[end] == ' ' || text[end] == '\t');
         first = false) {
      // The space or tab that marks a continuation is dropped, and nothing else of the piece but
      // its line end.
      const std::size_t from = first ? end : end + 1;
      std::size_t stop = text.find('\n', end);
      if (stop == std::string_view::npos) stop = text.size();
      std::string_view piece = text.substr(from, stop - from);
      if (!piece.empty() && piece.back() == '\r') piece.remove_suffix(1);
      logical.append(piece);
      // Standing just past the line feed, the loop's condition looks at the first character of the
      // next physical line to see whether it continues this one.
      end = stop < text.size() ? stop + 1 : stop;
    }
    // raw takes the whole stretch with its folds and line ends, so that joined gives an untouched
    // line back unchanged.
    line.raw = std::string(text.substr(at, end - at));
    at = end;
    if (logical.empty()) {
      // A blank line holds nothing; it stays as it was written.
      lines.push_back(std::move(line));
      continue;
    }
    split(logical, line);
    lines.push_back(std::move(line));
  }
  return lines;
}

ContentLine make_line(std::string_view name, std::string_view params, std::string_view value) {
  ContentLine line;
  line.name = upper_ascii(name);
  line.params = std::string(params);
  line.value = std::string(value);
  // raw is what joined writes, so a changed line has to be made anew here; changing only value
  // would not reach the file. params must bring its own leading ';'.
  line.raw = exchange::fold_content_line(std::string(name) + std::string(params) + ":" + std::string(value));
  return line;
}

std::string joined(const std::vector<ContentLine>& lines) {
  std::string out;
  for (const ContentLine& line : lines) {
    out += line.raw;
    // A last line written without its end gets one, so that a line added
    // after it stands on its own.
    if (!out.empty() && out.back() != '\n') out += "\r\n";
  }
  return out;
}

std::vector<std::string> params_of(std::string_view params) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < params.size()) {
    if (params[at] != ';') {
      ++at;
      continue;
    }
    std::size_t end = at + 1;
    bool quoted = false;
    while (end < params.size() && (quoted || params[end] != ';')) {
      if (params[end] == '"') quoted = !quoted;
      ++end;
    }
    out.emplace_back(params.substr(at + 1, end - at - 1));
    // at is left on the next ';' or at the end, so ";TZID=x;VALUE=DATE" gives "TZID=x" and then
    // "VALUE=DATE".
    at = end;
  }
  return out;
}

std::string param_value(std::string_view params, std::string_view name) {
  for (const std::string& one : params_of(params)) {
    const std::size_t equals = one.find('=');
    // Only the parameter's own name is upper-cased; a lower-case `name` would match nothing.
    if (equals != std::string::npos && upper_ascii(std::string_view(one).substr(0, equals)) == name) {
      std::string_view value = std::string_view(one).substr(equals + 1);
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        value = value.substr(1, value.size() - 2);
      return std::string(value);
    }
  }
  return {};
}

std::string unescaped(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    // A backslash at the very end has nothing to escape and stays as it is.
    if (value[i] != '\\' || i + 1 == value.size()) {
      out += value[i];
      continue;
    }
    const char next = value[++i];
    out += next == 'n' || next == 'N' ? '\n' : next;
  }
  return out;
}

std::string escaped(std::string_view text) { return exchange::vcard_escape(text); }

}  // namespace kivo::sync
