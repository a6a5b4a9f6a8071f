// What the export targets check in an iCalendar or vCard text, written
// apart from the exporter: the code page 437 glyphs as a table of their
// own, the shape of the physical lines, and a strict reader of content
// lines (unfolding, name, parameters, value) with the text unescaping of
// RFC 5545 and RFC 6350. Every failed check aborts.
#pragma once

#include <array>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kivo::fuzz {

// Names the line of the failed check (of the caller) before aborting.
inline void check(bool ok, int line = __builtin_LINE(), const char* file = __builtin_FILE()) {
  if (ok) return;
  std::fprintf(stderr, "check failed: %s:%d\n", file, line);
  std::abort();
}

// Decodes one strict UTF-8 character at `at`, advancing it; -1 when the
// bytes are no character (bad lead, short, overlong, surrogate, too big).
inline long decode_utf8(std::string_view s, std::size_t& at) {
  const auto lead = static_cast<unsigned char>(s[at]);
  int extra = 0;
  long cp = 0;
  long least = 0;
  if (lead < 0x80) {
    ++at;
    return lead;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    extra = 1, cp = lead & 0x1F, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    extra = 2, cp = lead & 0x0F, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    extra = 3, cp = lead & 0x07, least = 0x10000;
  } else {
    return -1;
  }
  if (at + 1 + static_cast<std::size_t>(extra) > s.size()) return -1;
  for (int k = 1; k <= extra; ++k) {
    const auto c = static_cast<unsigned char>(s[at + static_cast<std::size_t>(k)]);
    if ((c & 0xC0) != 0x80) return -1;
    cp = (cp << 6) | (c & 0x3F);
  }
  if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
  at += 1 + static_cast<std::size_t>(extra);
  return cp;
}

inline bool valid_utf8(std::string_view s) {
  for (std::size_t at = 0; at < s.size();) {
    if (decode_utf8(s, at) < 0) return false;
  }
  return true;
}

// The glyph the PC shows for each byte, sixteen to a row, as a chart of
// code page 437 draws them. The control codes have their glyphs (1 is a
// smiling face, 10 the inverse circle); NUL shows as a blank cell, written
// as the space it is on the screen, and 0xFF is the no-break space.
// clang-format off
inline constexpr std::array<const char*, 16> kGlyphRows = {
    " ☺☻♥♦♣♠•◘○◙♂♀♪♫☼",  // 0x00: NUL first
    "►◄↕‼¶§▬↨↑↓→←∟↔▲▼",
    " !\"#$%&'()*+,-./",
    "0123456789:;<=>?",
    "@ABCDEFGHIJKLMNO",
    "PQRSTUVWXYZ[\\]^_",
    "`abcdefghijklmno",
    "pqrstuvwxyz{|}~⌂",  // 0x7F is the house
    "ÇüéâäàåçêëèïîìÄÅ",
    "ÉæÆôöòûùÿÖÜ¢£¥₧ƒ",
    "áíóúñÑªº¿⌐¬½¼¡«»",
    "░▒▓│┤╡╢╖╕╣║╗╝╜╛┐",
    "└┴┬├─┼╞╟╚╔╩╦╠═╬╧",
    "╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀",
    "αßΓπΣσµτΦΘΩδ∞φε∩",
    "≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0",
};
// clang-format on

// The UTF-8 of each of the 256 glyphs, cut from the rows above.
inline const std::array<std::string, 256>& glyph_table() {
  static const std::array<std::string, 256> table = [] {
    std::array<std::string, 256> t;
    std::size_t code = 0;
    for (const char* row : kGlyphRows) {
      const std::string_view r(row);
      std::size_t count = 0;
      for (std::size_t at = 0; at < r.size(); ++count) {
        const std::size_t from = at;
        check(decode_utf8(r, at) >= 0);
        t[code++] = std::string(r.substr(from, at - from));
      }
      check(count == 16);
    }
    check(code == 256);
    return t;
  }();
  return table;
}

// The text code page 437 bytes stand for, in UTF-8.
inline std::string glyphs_of(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) out += glyph_table()[static_cast<unsigned char>(c)];
  return out;
}

// `text` without the spaces at both ends.
inline std::string_view without_spaces(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// What the exports write for a field: its glyphs without the blanks they
// show at both ends (a NUL shows as one).
inline std::string shown(std::string_view bytes) { return std::string(without_spaces(glyphs_of(bytes))); }

// The physical lines of an export: every one ends in CRLF (no bare CR or
// LF anywhere), holds at most 75 octets, no control byte but HTAB, and is
// valid UTF-8 on its own, so that no fold splits a character.
inline std::vector<std::string_view> physical_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t from = 0;
  while (from < text.size()) {
    const std::size_t lf = text.find('\n', from);
    check(lf != std::string_view::npos && lf > from && text[lf - 1] == '\r');
    const std::string_view line = text.substr(from, lf - 1 - from);
    check(line.size() <= 75);
    for (const char c : line) {
      const auto u = static_cast<unsigned char>(c);
      check(u == '\t' || (u >= 0x20 && u != 0x7F));
    }
    check(valid_utf8(line));
    lines.push_back(line);
    from = lf + 1;
  }
  return lines;
}

struct ContentLine {
  std::string name;  // upper case as written
  std::vector<std::pair<std::string, std::string>> params;
  std::string value;  // as written, escapes and all
};

inline bool name_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

// Unfolds the lines (a line that starts with a space or a tab goes on the
// one before, without that character) and splits each content line into
// its name, parameters and value; aborts on anything that is no content
// line.
inline std::vector<ContentLine> content_lines(std::string_view text) {
  std::vector<std::string> logical;
  for (const std::string_view line : physical_lines(text)) {
    if (!line.empty() && (line[0] == ' ' || line[0] == '\t')) {
      check(!logical.empty());
      logical.back().append(line.substr(1));
    } else {
      logical.emplace_back(line);
    }
  }
  std::vector<ContentLine> out;
  for (const std::string& l : logical) {
    ContentLine c;
    std::size_t at = 0;
    while (at < l.size() && name_char(l[at])) ++at;
    check(at > 0);
    c.name = l.substr(0, at);
    while (at < l.size() && l[at] == ';') {
      const std::size_t from = ++at;
      while (at < l.size() && name_char(l[at])) ++at;
      check(at > from && at < l.size() && l[at] == '=');
      std::string pname = l.substr(from, at - from);
      ++at;
      std::string pvalue;
      if (at < l.size() && l[at] == '"') {
        const std::size_t end = l.find('"', at + 1);
        check(end != std::string::npos);
        pvalue = l.substr(at + 1, end - at - 1);
        at = end + 1;
      } else {
        while (at < l.size() && l[at] != ';' && l[at] != ':' && l[at] != ',' && l[at] != '"')
          pvalue += l[at++];
      }
      c.params.emplace_back(std::move(pname), std::move(pvalue));
    }
    check(at < l.size() && l[at] == ':');
    c.value = l.substr(at + 1);
    out.push_back(std::move(c));
  }
  return out;
}

// A text value with its escapes undone: \\ \, \; and \n (or \N) are the
// only escapes, and a comma, a semicolon or a backslash never stands alone.
inline std::string unescape_text(std::string_view value) {
  std::string out;
  for (std::size_t at = 0; at < value.size(); ++at) {
    const char c = value[at];
    check(c != ',' && c != ';');
    if (c != '\\') {
      out += c;
      continue;
    }
    check(++at < value.size());
    const char e = value[at];
    check(e == '\\' || e == ',' || e == ';' || e == 'n' || e == 'N');
    out += e == 'n' || e == 'N' ? '\n' : e;
  }
  return out;
}

}  // namespace kivo::fuzz
