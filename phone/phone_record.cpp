// The directory's record layout and its upper-casing; see phone_record.h.
#include "phone/phone_record.h"

namespace kivo::phone {

using text::fit;

std::string upper_case(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // In ASCII the difference is 32: 'k' (107) becomes 'K' (75). Bytes above 127 fall outside the
    // range whether char is signed or not.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - ('a' - 'A'));
  }
  return out;
}

// "JONES" and "BOB JONES" give "JONESBOB JONES ", 15 characters. Filling a short locater to 5
// keeps the name part starting at the same place in every key.
std::string make_key(std::string_view locater, std::string_view name) {
  return fit(locater, kLocaterWidth) + fit(name, kPrefixWidth);
}

PhoneRecord PhoneRecord::make(std::string_view locater, std::string_view name, std::string_view number,
                              std::string_view comment) {
  PhoneRecord record;
  record.key = make_key(locater, name);
  record.name = name;
  record.number = number;
  record.comment = comment;
  return record;
}

PhoneRecord PhoneRecord::from_bytes(std::string_view bytes) {
  // Filled to 90 bytes first, so that no substr below starts past the end, where it would throw.
  // The fields then start at 0, 15, 45 and 60.
  const std::string all = fit(bytes, kRecordWidth);
  const std::string_view view(all);
  PhoneRecord record;
  record.key = view.substr(0, kKeyWidth);
  record.name = view.substr(kKeyWidth, kNameWidth);
  record.number = view.substr(kKeyWidth + kNameWidth, kNumberWidth);
  record.comment = view.substr(kKeyWidth + kNameWidth + kNumberWidth, kCommentWidth);
  return record;
}

// The order must stay the one from_bytes cuts by, or stored records would be read back into the
// wrong fields.
std::string PhoneRecord::bytes() const { return key.str() + name.str() + number.str() + comment.str(); }

base::Result<> check_record(std::string_view bytes) {
  // Tested on the bytes as stored: from_bytes cuts or fills to 90 and would hide a wrong length.
  if (bytes.size() != kRecordWidth) {
    return base::Result<>::failed("the record is not " + std::to_string(kRecordWidth) + " bytes");
  }
  const PhoneRecord record = PhoneRecord::from_bytes(bytes);
  if (text::is_blank(record.locater())) return base::Result<>::failed("the locater key is blank");
  if (record.name.blank()) return base::Result<>::failed("the name is blank");
  // The key is stored apart from the name, so the two can disagree: a key "JONESBOB JONES " over
  // the name "BILL JONES" is refused here.
  if (record.key != make_key(record.locater(), record.name)) {
    return base::Result<>::failed("the key is not the locater key and the first ten characters of the name");
  }
  return base::Result<>::done();
}

bool PhoneRecord::found() const { return !key.blank(); }

}  // namespace kivo::phone
