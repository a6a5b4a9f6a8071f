// Code page 437: the character set of every cell and of the data files.
//
// Each of the 256 codes maps to one Unicode glyph, the codes below 32
// included (9 is ○, 15 is ☼, 25 is ↓), so that the screen shows what the
// original PC showed. Typed characters map back to their code.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kivo::text {

// The Unicode code point shown for a code page 437 byte.
char32_t cp437_to_unicode(unsigned char code);
// The byte of a Unicode code point, or nothing when code page 437 lacks it.
std::optional<unsigned char> unicode_to_cp437(char32_t cp);

// UTF-8 <-> code page 437 for whole strings. Characters with no code page
// 437 form are left out of the result.
std::string utf8_from_cp437(std::string_view bytes);
std::string cp437_from_utf8(std::string_view utf8);
// The same, with `replacement` standing for each character that has no form.
std::string cp437_from_utf8(std::string_view utf8, char replacement);
std::string utf8_encode(char32_t cp);

}  // namespace kivo::text
