// vCard text of the directory: escaping, folding at 75 octets, code page
// 437 to UTF-8 and the fields of an entry.
#include "exchange/vcard.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

namespace kivo::exchange {
namespace {

std::vector<std::string> crlf_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  for (std::size_t at; (at = text.find("\r\n", from)) != std::string::npos; from = at + 2) {
    lines.push_back(text.substr(from, at - from));
  }
  EXPECT_EQ(from, text.size()) << "text after the last CRLF";
  return lines;
}

// Undoes folding: a line starting with a space continues the one before.
std::vector<std::string> unfolded(const std::string& text) {
  std::vector<std::string> lines;
  for (const std::string& line : crlf_lines(text)) {
    if (!line.empty() && line[0] == ' ' && !lines.empty()) {
      lines.back() += line.substr(1);
    } else {
      lines.push_back(line);
    }
  }
  return lines;
}

bool valid_utf8(const std::string& s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    const std::size_t n = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    }
    i += n;
  }
  return true;
}

// A literal with NULs in it, whole.
template <std::size_t N>
std::string with_nuls(const char (&text)[N]) {
  return std::string(text, N - 1);
}

struct EscapeCase {
  const char* id;
  const char* in;
  const char* out;
};

TEST(VcardEscape, EscapesTheTextSpecials) {
  const EscapeCase cases[] = {
      {"plain", "BOB JONES", "BOB JONES"},
      {"comma", "JONES, BOB", "JONES\\, BOB"},
      {"semicolon", "A;B", "A\\;B"},
      {"backslash", "C:\\DOS", "C:\\\\DOS"},
      {"all three in a row", "\\,;", "\\\\\\,\\;"},
      {"line break", "one\ntwo", "one\\ntwo"},
      {"utf8 untouched", "M\xC3\xBCLLER", "M\xC3\xBCLLER"},
  };
  for (const EscapeCase& c : cases) EXPECT_EQ(vcard_escape(c.in), c.out) << c.id;
}

TEST(VcardFold, LongLinesFoldAt75OctetsWithoutSplittingCharacters) {
  // 'ü' is two octets: at every offset of a run of them some fold would
  // fall inside one unless folding takes care.
  for (std::size_t lead = 0; lead < 3; ++lead) {
    std::string value = "NOTE:" + std::string(lead, 'x');
    for (int i = 0; i < 80; ++i) value += "\xC3\xBC";
    const std::string folded = fold_content_line(value);
    const std::vector<std::string> lines = crlf_lines(folded);
    ASSERT_GE(lines.size(), 3u);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      EXPECT_LE(lines[i].size(), 75u) << "lead " << lead << " line " << i;
      EXPECT_TRUE(valid_utf8(lines[i])) << "lead " << lead << " line " << i;
      if (i > 0) {
        EXPECT_EQ(lines[i][0], ' ');
      }
    }
    EXPECT_EQ(unfolded(folded), std::vector<std::string>{value});
  }
}

TEST(VcardFold, ShortAndExactLinesStayWhole) {
  EXPECT_EQ(fold_content_line("FN:A"), "FN:A\r\n");
  const std::string exact(75, 'a');
  EXPECT_EQ(fold_content_line(exact), exact + "\r\n");
  const std::string one_more(76, 'a');
  EXPECT_EQ(fold_content_line(one_more), exact + "\r\n a\r\n");
}

TEST(VcardRecords, EachEntryGivesNameNumberNoteAndLocater) {
  // 0x81 is ü and 0x9B is ¢ in code page 437.
  const std::vector<phone::PhoneRecord> records = {
      phone::PhoneRecord::make("JONES", "BOB JONES, JR.", "555-1234", "M\x81LLER; A\\B"),
      phone::PhoneRecord::make("ACME", "ACME TOOLS", "", ""),
  };
  const std::string text = vcards_from_records(records);
  EXPECT_EQ(unfolded(text), (std::vector<std::string>{
                                "BEGIN:VCARD",
                                "VERSION:4.0",
                                "FN:BOB JONES\\, JR.",
                                "TEL;VALUE=text;TYPE=home:555-1234",
                                "NOTE:M\xC3\xBCLLER\\; A\\\\B",
                                "X-KIVO-LOCATER:JONES",
                                "END:VCARD",
                                "BEGIN:VCARD",
                                "VERSION:4.0",
                                "FN:ACME TOOLS",
                                "X-KIVO-LOCATER:ACME",
                                "END:VCARD",
                            }));
}

TEST(VcardRecords, LeadingSpacesOfTheLocaterKeyAreKept) {
  const std::string text = vcards_from_records({phone::PhoneRecord::make(" JO", "JO", "", "")});
  EXPECT_NE(text.find("\r\nX-KIVO-LOCATER: JO\r\n"), std::string::npos) << text;
}

TEST(VcardRecords, NulsOfADamagedRecordAreTrimmedAsTheBlanksTheyShow) {
  // NUL shows as a space: a field of NULs is blank, and NULs at the ends
  // of a field go as its spaces do (at the end only, for the locater key).
  const std::string text = vcards_from_records({phone::PhoneRecord::make(
      with_nuls("\0AB\0\0"), std::string(30, '\0'), std::string(15, '\0'), with_nuls(" \0x\0 "))});
  EXPECT_EQ(unfolded(text), (std::vector<std::string>{"BEGIN:VCARD", "VERSION:4.0", "FN:", "NOTE:x",
                                                      "X-KIVO-LOCATER: AB", "END:VCARD"}));
}

}  // namespace
}  // namespace kivo::exchange
