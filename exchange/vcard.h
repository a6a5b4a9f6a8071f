// The phone directory as vCard 4.0 (RFC 6350), written by hand: no library
// in Debian writes vCard 4.0 from C++, and the format needs only escaping,
// folding and CRLF.
//
// Each entry gives FN (the name), TEL (the number, as text: it is free text
// and need not be a dialable number), NOTE (the comment) and the locater key
// in X-KIVO-LOCATER, so that the directory order survives the trip. Each
// value loses the blanks it shows at both ends (NUL shows as a space), the
// locater key only those at its end; a blank field gives no property, and
// a blank name an empty FN.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "phone/phone_record.h"

namespace kivo::exchange {

inline constexpr const char* kLocaterProperty = "X-KIVO-LOCATER";

// A text value with backslash, comma, semicolon and line breaks escaped.
std::string vcard_escape(std::string_view utf8);

// One content line ending in CRLF, folded so that no line exceeds 75
// octets; a fold never splits a UTF-8 character.
std::string fold_content_line(std::string_view line);

// The vCards of the records, in their order; fields in code page 437.
std::string vcards_from_records(const std::vector<phone::PhoneRecord>& records);

}  // namespace kivo::exchange
