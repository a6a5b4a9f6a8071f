// Any bytes as directory entries, written as vCards: the file has CRLF
// lines of at most 75 octets of UTF-8 with no control byte, our own strict
// reader reads every content line and escape, each entry is one vCard 4.0
// with its FN and, when their fields are not blank, TEL, NOTE and
// X-KIVO-LOCATER, and each value is the code page 437 text of the stored
// bytes (without the blanks shown at both ends, NULs included, and only
// those at the end of the locater key, whose leading ones are part of it).
//
// The input: the 90-byte records one after the other, the last one filled
// up with spaces.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "exchange/vcard.h"
#include "phone/phone_record.h"
#include "tests/fuzz/export_checks.h"

using namespace kivo;
using fuzz::check;

namespace {

constexpr std::size_t kRecordBytes = 90;
constexpr std::size_t kMaxRecords = 8;

struct Card {
  std::map<std::string, std::string> values;  // property name -> value
  auto operator<=>(const Card&) const = default;
};

// A record's fields where the directory keeps them: the locater key in
// the first 5 bytes, the name from byte 15 (after the key's 10 bytes of
// name), then 15 of number and 30 of comment.
Card expected_card(std::string_view record) {
  Card card;
  card.values["FN"] = fuzz::shown(record.substr(15, 30));
  if (const std::string number = fuzz::shown(record.substr(45, 15)); !number.empty())
    card.values["TEL"] = number;
  if (const std::string comment = fuzz::shown(record.substr(60, 30)); !comment.empty()) {
    card.values["NOTE"] = comment;
  }
  std::string locater = fuzz::glyphs_of(record.substr(0, 5));
  locater.erase(locater.find_last_not_of(' ') + 1);
  if (!locater.empty()) card.values["X-KIVO-LOCATER"] = locater;
  return card;
}

// The cards as our own reader finds them: BEGIN:VCARD, VERSION:4.0 right
// after it, each property once, TEL a text value, END:VCARD.
std::vector<Card> read_cards(const std::string& vcf) {
  std::vector<Card> cards;
  const std::vector<fuzz::ContentLine> lines = fuzz::content_lines(vcf);
  for (std::size_t i = 0; i < lines.size();) {
    check(lines[i].name == "BEGIN" && lines[i].value == "VCARD" && lines[i].params.empty());
    check(i + 1 < lines.size() && lines[i + 1].name == "VERSION" && lines[i + 1].value == "4.0");
    Card card;
    for (i += 2; i < lines.size() && lines[i].name != "END"; ++i) {
      const fuzz::ContentLine& l = lines[i];
      check(l.name == "FN" || l.name == "TEL" || l.name == "NOTE" || l.name == "X-KIVO-LOCATER");
      if (l.name == "TEL") {
        bool text = false;
        for (const auto& [name, value] : l.params) text = text || (name == "VALUE" && value == "text");
        check(text);
      } else {
        check(l.params.empty());
      }
      check(card.values.emplace(l.name, fuzz::unescape_text(l.value)).second);
    }
    check(i < lines.size() && lines[i].value == "VCARD" && lines[i].params.empty());
    ++i;
    check(card.values.count("FN") == 1);
    cards.push_back(std::move(card));
  }
  return cards;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<phone::PhoneRecord> records;
  std::vector<Card> want;
  for (std::size_t at = 0; at < input.size() && records.size() < kMaxRecords; at += kRecordBytes) {
    std::string bytes(input.substr(at, kRecordBytes));
    bytes.resize(kRecordBytes, ' ');
    records.push_back(phone::PhoneRecord::from_bytes(bytes));
    want.push_back(expected_card(bytes));
  }
  const std::string vcf = exchange::vcards_from_records(records);
  check(read_cards(vcf) == want);
  return 0;
}
