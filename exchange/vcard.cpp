// vCard 4.0 text of the phone directory; see vcard.h.
#include "exchange/vcard.h"

#include "exchange/day_entries.h"
#include "text/cp437.h"

namespace kivo::exchange {

namespace {

constexpr std::size_t kMaxLineOctets = 75;

bool continues_character(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// A field trimmed as shown, so that the NULs of a damaged record, which
// show as spaces, count as blanks too.
std::string shown(std::string_view cp437_value) { return trim_spaces(text::utf8_from_cp437(cp437_value)); }

void add_property(std::string& out, std::string_view name, std::string_view cp437_value) {
  const std::string value = shown(cp437_value);
  if (value.empty()) return;
  out += fold_content_line(std::string(name) + ":" + vcard_escape(value));
}

}  // namespace

std::string vcard_escape(std::string_view utf8) {
  std::string out;
  for (const char c : utf8) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case ',': out += "\\,"; break;
      case ';': out += "\\;"; break;
      case '\n': out += "\\n"; break;
      case '\r': break;
      default: out += c;
    }
  }
  return out;
}

std::string fold_content_line(std::string_view line) {
  std::string out;
  std::size_t limit = kMaxLineOctets;  // the first line has no leading space
  while (line.size() > limit) {
    std::size_t cut = limit;
    while (cut > 0 && continues_character(line[cut])) --cut;
    out.append(line.substr(0, cut));
    out += "\r\n ";
    line.remove_prefix(cut);
    limit = kMaxLineOctets - 1;
  }
  out.append(line);
  out += "\r\n";
  return out;
}

std::string vcards_from_records(const std::vector<phone::PhoneRecord>& records) {
  std::string out;
  for (const phone::PhoneRecord& record : records) {
    out += "BEGIN:VCARD\r\nVERSION:4.0\r\n";
    // FN is required; a record whose name is blank still gets one.
    if (shown(record.name).empty()) {
      out += "FN:\r\n";
    } else {
      add_property(out, "FN", record.name);
    }
    add_property(out, "TEL;VALUE=text;TYPE=home", record.number);
    add_property(out, "NOTE", record.comment);
    // Trailing spaces only pad the field; leading ones are part of the key.
    std::string locater = text::utf8_from_cp437(record.locater());
    locater.erase(locater.find_last_not_of(' ') + 1);
    if (!locater.empty()) {
      out += fold_content_line(std::string(kLocaterProperty) + ":" + vcard_escape(locater));
    }
    out += "END:VCARD\r\n";
  }
  return out;
}

}  // namespace kivo::exchange
