// The cell buffer and code page 437: placement, cutting at column 80, the
// dump form of golden files, and the glyphs of every code.
#include <gtest/gtest.h>

#include <set>

#include "term/screen.h"
#include "text/cp437.h"

namespace kivo::term {
namespace {

TEST(Screen, TextIsPlacedFromItsLineAndColumnAndCutAtColumn80) {
  Screen screen;
  // Columns 75 to 80 are six cells, so A to F land and GHIJ is dropped.
  screen.put(3, 75, "ABCDEFGHIJ", Attr::Attention);
  EXPECT_EQ(screen.text(3, 75, 6), "ABCDEF");
  EXPECT_EQ(screen.at(3, 80).attr, Attr::Attention);
  EXPECT_EQ(screen.text(4, 1, 5), "     ") << "nothing wraps onto the next line";
  EXPECT_EQ(screen.at(3, 74).attr, Attr::Normal);
}

TEST(Screen, Line25ColumnOneTo80HoldsAFullLineWithoutScrolling) {
  Screen screen;
  screen.put(1, 1, "top");
  const std::string full(80, 'x');
  screen.put(25, 1, full);
  EXPECT_EQ(screen.line_text(25), full);
  EXPECT_EQ(screen.text(1, 1, 3), "top");
}

TEST(Screen, DumpHasGlyphLinesThenAttributeLetters) {
  Screen screen;
  screen.put(1, 1, "\x09\x0F\x19", Attr::Emphasis);
  screen.put(2, 2, "F", Attr::Field);
  const std::string dump = screen.dump();
  // Each of these glyphs is three bytes in UTF-8, so the line is taken up to its newline, not by a
  // length of 80.
  EXPECT_EQ(dump.substr(0, dump.find('\n')), "○☼↓" + std::string(77, ' '));
  const auto attr_start = [&] {
    std::size_t pos = 0;
    // Each pass steps over one newline, so after the 25 glyph lines pos is at the first attribute
    // line.
    for (int i = 0; i < 25; ++i) pos = dump.find('\n', pos) + 1;
    return pos;
  }();
  EXPECT_EQ(dump.substr(attr_start, 4), "EEEN");
  EXPECT_EQ(dump.substr(attr_start + 81, 3), "NFN");
}

TEST(Cp437, ControlCodesShowThePcGlyphs) {
  struct Case {
    unsigned char code;
    const char* glyph;
  };
  const Case cases[] = {{0x09, "○"}, {0x0F, "☼"}, {0x19, "↓"}, {0xB0, "░"}, {0xB1, "▒"},
                        {0xB2, "▓"}, {0xB3, "│"}, {0xC4, "─"}, {0x81, "ü"}, {0x41, "A"}};
  for (const Case& c : cases) {
    EXPECT_EQ(text::utf8_encode(text::cp437_to_unicode(c.code)), c.glyph) << int(c.code);
  }
}

TEST(Cp437, EveryCodeButZeroHasItsOwnGlyphAndMapsBack) {
  std::set<char32_t> seen;
  for (int code = 1; code < 256; ++code) {
    const char32_t glyph = text::cp437_to_unicode(static_cast<unsigned char>(code));
    EXPECT_TRUE(seen.insert(glyph).second) << "code " << code << " shares its glyph";
    const auto back = text::unicode_to_cp437(glyph);
    // ASSERT, not EXPECT: going on would dereference an empty optional.
    ASSERT_TRUE(back.has_value()) << code;
    EXPECT_EQ(*back, code);
  }
  EXPECT_FALSE(text::unicode_to_cp437(U'€').has_value());
  // The two-byte ü becomes the one byte 0x81, and € leaves no placeholder.
  EXPECT_EQ(text::cp437_from_utf8("müller€"), "m\x81ller");
}

}  // namespace
}  // namespace kivo::term
