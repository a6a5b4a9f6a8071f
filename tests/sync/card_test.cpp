// A card of the directory's vdir read as the entry it makes (its locater
// key, the number it shows, the directory's upper-casing and code page 437,
// the cuts), and Kivo's edits written into it touching only what they must.
#include <gtest/gtest.h>

#include <string>

#include "sync/card.h"
#include "tests/support/directory_world.h"
#include "text/cp437.h"
#include "text/fixed_text.h"

namespace kivo::sync {
namespace {

using testing::phone_card;

// A field of code page 437 as UTF-8, its padding gone.
std::string trimmed(const std::string& field) { return text::utf8_from_cp437(text::trim_right(field)); }

// Wraps the lines as a card and joins the four fields it makes with bars, or gives the reason it
// makes no entry, so that one string comparison covers both outcomes. An empty field still leaves
// its bar: a card with only FN:Ann Marie Smith gives "ANN|ANN MARIE SMITH||".
std::string form_of(const std::string& lines) {
  const Card c = read_card("c.vcf", phone_card("c", lines));
  if (!c.usable) return "not an entry: " + c.why_other;
  return trimmed(c.form.locater) + "|" + trimmed(c.form.name) + "|" + trimmed(c.form.number) + "|" +
         trimmed(c.form.comment);
}

TEST(SyncCard, ACardMakesTheEntryTheDirectoryWouldHold) {
  struct Case {
    const char* id;
    std::string lines;
    std::string entry;
  };
  // The cuts count characters of code page 437, not bytes of UTF-8: "MüLLE" is five characters
  // though its UTF-8 takes six bytes. The ü stays small because only a-z are raised. The number is
  // cut but not upper-cased: "+44 20 7946 0018 ext 12" keeps its first 15 characters, "+44 20 7946
  // 001", and "ext. 5" stays as typed.
  const Case cases[] = {
      {"the family name of N is the locater key",
       "N:Jones;Bob;;;\r\nFN:Bob Jones\r\nTEL:555-1111\r\nNOTE:friend\r\n",
       "JONES|BOB JONES|555-1111|FRIEND"},
      {"without N, the first word of FN", "FN:Ann Marie Smith\r\n", "ANN|ANN MARIE SMITH||"},
      {"N without a family name", "N:;Cher;;;\r\nFN:Cher\r\n", "CHER|CHER||"},
      {"Kivo's own locater key comes back as it was",
       "N:Jones;Bob\r\nFN:Bob Jones\r\nX-KIVO-LOCATER:BOBBY\r\n", "BOBBY|BOB JONES||"},
      {"the locater key cut to 5", "N:Richardson;Ann\r\nFN:Ann Richardson\r\n", "RICHA|ANN RICHARDSON||"},
      {"the first of several family names", "N:Garcia,Lopez;Ana\r\nFN:Ana Garcia\r\n", "GARCI|ANA GARCIA||"},
      {"upper-cased a-z only, and ? where code page 437 has nothing",
       "N:Müller;Łukasz\r\nFN:Łukasz Müller\r\nNOTE:café – bar\r\n", "MüLLE|?UKASZ MüLLER||CAFé ? BAR"},
      {"name and comment cut to 30, the number to 15",
       "FN:Bartholomew Montgomery-Fitzgerald III\r\nTEL:+44 20 7946 0018 ext 12\r\n"
       "NOTE:a very long note about the person here\r\n",
       "BARTH|BARTHOLOMEW MONTGOMERY-FITZGER|+44 20 7946 001|A VERY LONG NOTE ABOUT THE PER"},
      {"the number as the card has it", "FN:A B\r\nTEL:ext. 5\r\n", "A|A B|ext. 5|"},
      {"the TEL of PREF=1 (4.0)", "FN:A B\r\nTEL;TYPE=cell:111\r\nTEL;PREF=2:222\r\nTEL;PREF=1:333\r\n",
       "A|A B|333|"},
      {"the TEL of TYPE=pref (3.0)", "FN:A B\r\nTEL;TYPE=CELL:111\r\nTEL;TYPE=HOME,PREF:222\r\n",
       "A|A B|222|"},
      {"the TEL of a quoted TYPE list", "FN:A B\r\nTEL:111\r\nTEL;TYPE=\"cell,pref\":222\r\n", "A|A B|222|"},
      {"no TEL preferred: the first", "FN:A B\r\nTEL;TYPE=work:111\r\nTEL;TYPE=home:222\r\n", "A|A B|111|"},
      {"a grouped TEL, and a tel: URI", "FN:A B\r\nitem1.TEL;VALUE=uri:tel:+1-555-0100\r\n",
       "A|A B|+1-555-0100|"},
      {"escapes, line breaks and folding", "FN:Smith\\, John\r\nNOTE:first line\\nsecond\r\n  line\r\n",
       "SMITH|SMITH, JOHN||FIRST LINE SECOND LINE"},
      {"a group", "FN:Friends\r\nKIND:group\r\n", "not an entry: is a group"},
      {"an Apple group", "FN:Friends\r\nX-ADDRESSBOOKSERVER-KIND:group\r\n", "not an entry: is a group"},
      {"no name", "N:;;;;\r\nTEL:555\r\n", "not an entry: has no name"},
  };
  // EXPECT lets the remaining rows run after a failure, and the id tells which row it was.
  for (const Case& c : cases) EXPECT_EQ(form_of(c.lines), c.entry) << c.id;
  EXPECT_EQ(read_card("x.vcf", "BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n").why_other, "holds no card");
  // vdirsyncer writes line feeds only, and no end to the last line.
  const Card lf = read_card("c.vcf", "BEGIN:VCARD\nVERSION:3.0\nUID:c\nFN:Bob Jones\nEND:VCARD");
  // The END:VCARD here has no line break after it, so a reader that took only finished lines would
  // miss the end of the card.
  EXPECT_TRUE(lf.usable);
  EXPECT_EQ(lf.uid, "c");
  EXPECT_EQ(trimmed(lf.form.name), "BOB JONES");
}

// A card with much that an edit must leave alone: a grouped TEL ahead of the preferred one, an
// address, a mail address and a folded PHOTO, whose second line begins with the blank that marks a
// continuation. The edits are compared as whole texts, so even a changed fold would show.
const std::string kFull =
    "N:Jones;Bob;;;\r\nFN:Bob Jones\r\nitem1.TEL;TYPE=CELL:555-1111\r\nTEL;TYPE=HOME,PREF:555-2222\r\n"
    "ADR;TYPE=home:;;1 Main St;Town;;12345;\r\nEMAIL:bob@example.org\r\n"
    "PHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQSkZJRgABAQAAAQABAAD\r\n "
    "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\r\n"
    "NOTE:friend\r\n";

// `text` with `from` replaced by `to`, once.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  // Without this check a pattern that is not in the card would leave the expected text equal to
  // the unedited card, and an edit that did nothing would pass.
  EXPECT_NE(at, std::string::npos) << from;
  // std::string::replace throws when the position is npos, so the text goes back unchanged after
  // the failure is recorded.
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST(SyncCard, AnEditChangesOnlyTheLinesOfTheFieldsItNames) {
  const std::string card = phone_card("c", kFull);
  struct Case {
    const char* id;
    CardEdit edit;
    std::string expected;
  };
  // Builds an edit in which just the fields assigned by the lambda are set; the others stay as a
  // new CardEdit has them, and their lines must come through untouched.
  const auto edit = [](auto set) {
    CardEdit e;
    set(e);
    return e;
  };
  // Values arrive padded as the entry holds them and are written without the padding: "555-9999"
  // with seven blanks becomes "555-9999". A comment of 30 blanks removes the NOTE line instead of
  // leaving an empty one. In the last row \x81 and \x82 are ü and é in code page 437, and the
  // comma gains the backslash that vCard text needs.
  const Case cases[] = {
      {"the number: the preferred TEL only", edit([](CardEdit& e) { e.number = "555-9999       "; }),
       replaced(card, "TEL;TYPE=HOME,PREF:555-2222", "TEL;TYPE=HOME,PREF:555-9999")},
      {"the name: FN only", edit([](CardEdit& e) { e.name = "ROBERT JONES"; }),
       replaced(card, "FN:Bob Jones", "FN:ROBERT JONES")},
      {"the comment blanked: NOTE goes", edit([](CardEdit& e) { e.comment = std::string(30, ' '); }),
       replaced(card, "NOTE:friend\r\n", "")},
      {"the locater key: its property added at the end", edit([](CardEdit& e) { e.locater = "BOB  "; }),
       replaced(card, "END:VCARD", "X-KIVO-LOCATER:BOB\r\nEND:VCARD")},
      {"a comma and a character of code page 437",
       edit([](CardEdit& e) { e.comment = "SEE \x81, THEN \x82"; }),
       replaced(card, "NOTE:friend", "NOTE:SEE ü\\, THEN é")},
  };
  for (const Case& c : cases) EXPECT_EQ(edited_card(card, c.edit), c.expected) << c.id;
  // A property the card lacks is added before its end.
  const std::string bare = phone_card("d", "FN:Ann\r\n");
  // One edit serves both cards below: the first has no TEL and gains one, the second has its TEL
  // rewritten.
  CardEdit number;
  number.number = "555";
  EXPECT_EQ(edited_card(bare, number),
            replaced(bare, "END:VCARD", "TEL;VALUE=text;TYPE=home:555\r\nEND:VCARD"));
  // A tel: URI becomes text, since the entry's number is free text.
  const std::string uri = phone_card("e", "FN:Ann\r\nTEL;VALUE=uri;TYPE=cell:tel:+1-555-0100\r\n");
  // The URI's parameter and its tel: prefix go together, since "555" under VALUE=uri would be read
  // as a URI. TYPE=cell is kept, and VALUE=text comes after it.
  EXPECT_EQ(edited_card(uri, number),
            replaced(uri, "TEL;VALUE=uri;TYPE=cell:tel:+1-555-0100", "TEL;TYPE=cell;VALUE=text:555"));
}

TEST(SyncCard, ACardOfKivosAndACopyAreWhatTheyShouldBe) {
  // The leading blank of the locater key and the semicolon in the comment are there to be lost by
  // careless trimming or escaping; the comparison of forms below would show either.
  const phone::PhoneRecord entry = phone::PhoneRecord::make(" SMI", "ANN SMITH", "555-0000", "WORK; HOME");
  const Card made = read_card("k.vcf", new_card("kivo-1", entry));
  EXPECT_TRUE(made.usable);
  EXPECT_EQ(made.uid, "kivo-1");
  EXPECT_EQ(made.form, EntryForm::of(entry));  // the leading blank of the locater key kept
  EXPECT_NE(made.text.find("VERSION:4.0\r\nUID:kivo-1\r\nFN:ANN SMITH\r\n"), std::string::npos) << made.text;

  // The copy has a UID of its own and remembers the card it came from, while its form stays equal
  // to the original's.
  const Card copy = read_card("x.vcf", as_card_copy(phone_card("c", kFull), "kivo-copy-1", "c"));
  EXPECT_EQ(copy.uid, "kivo-copy-1");
  EXPECT_EQ(copy.copy_of, "c");
  EXPECT_EQ(copy.form, read_card("c.vcf", phone_card("c", kFull)).form);
  // The line break in the pattern makes it match the whole old value, so the original's UID line
  // must have been replaced, not joined by a second one.
  EXPECT_EQ(copy.text.find("UID:c\r\n"), std::string::npos);
}

TEST(SyncCard, FieldsCompareAsTheDirectoryShowsThem) {
  EXPECT_TRUE(same_field("Bob Jones", "BOB JONES                     "));
  // Leading blanks do not count in this comparison, although a new card keeps those of the locater
  // key.
  EXPECT_TRUE(same_field("  BOB", "BOB"));
  EXPECT_FALSE(same_field("BOB", "ROB"));
  EXPECT_FALSE(same_field("\x81", "\x9A"));  // ü and Ü: only a-z are the same in both cases
  // The first mark is a bare star and the second carries its number. The result is still 30 wide,
  // so a full name loses its end: "*2" leaves room for 28 of the 30 X's. For 10 no name is given
  // at all.
  EXPECT_EQ(*marked_name("BOB JONES", 1), text::fit("*BOB JONES", 30));
  EXPECT_EQ(*marked_name(std::string(30, 'X'), 2), "*2" + std::string(28, 'X'));
  EXPECT_FALSE(marked_name("BOB", 10));
}

}  // namespace
}  // namespace kivo::sync
