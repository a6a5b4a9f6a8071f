// Reviewing the directory: the letter prompt, pages of sixteen in key
// order, "none found", and recording a page's changes with F1.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cctype>

#include "term/field.h"
#include "tests/support/golden.h"
#include "tests/support/phone_fixture.h"

namespace kivo::phone::test {
namespace {

using term::Attr;

// Lists entries by the first letter of their locater key, turns pages and records edits typed over
// the rows, comparing screens and file contents with what is expected. Edits are written as row,
// column and text, and edit_keys() turns them into the Tabs and characters a user would type.
// Single scenarios use PhoneReviewTest; the rules for F1 are a table of cases run by
// PhoneChangeTest, each with the file before, the edits and the file after. Most expectations rest
// on key order: five positions of locater key, then ten of the name.
enum Column { kName = 0, kNumber = 1, kComment = 2 };

// One field overtyped on a list page. The text is fitted to the field's width, so an empty text
// blanks the field, and an empty name asks for a deletion.
struct Edit {
  int row;  // 1..16
  Column column;
  std::string text;
};

// The keys that overtype the given fields of the list, from the cursor's
// start on row 1's name. Each text fills its whole field.
std::string edit_keys(std::vector<Edit> edits) {
  // Numbers the fields in Tab order, three to a row: row 1's name is 0 and row 3's number is (3 -
  // 1) * 3 + 1 = 7. The values of Column are part of this sum.
  const auto index = [](const Edit& e) { return (e.row - 1) * 3 + e.column; };
  // Tab is used only to go forward, so the edits must be in field order. The vector is this
  // function's own copy, and callers may list edits in whatever order reads best.
  std::sort(edits.begin(), edits.end(), [&](const Edit& a, const Edit& b) { return index(a) < index(b); });
  std::string keys;
  int at = 0;
  for (const Edit& e : edits) {
    // Filling a field does not count as moving on: `at` stays on it, and the next field still
    // costs a Tab. Number and comment of row 1 come out as one Tab, 15 characters, one Tab, 30
    // characters.
    for (; at < index(e); ++at) keys += "{TAB}";
    // Name and comment fields are both 30 columns wide, so one width serves for the two.
    const std::size_t width = e.column == kNumber ? kNumberWidth : kNameWidth;
    // The padding matters: without it the tail of a longer old text would stay in the field.
    keys += text::fit(e.text, width);
  }
  return keys;
}

// The names standing in the 16 rows of a list screen, trailing spaces cut.
std::vector<std::string> listed(const term::Screen& s) {
  std::vector<std::string> out;
  for (int line = 5; line <= 20; ++line) {
    const std::string name(text::trim_right(s.text(line, 2, 30)));
    if (!name.empty()) out.push_back(name);
  }
  return out;
}

// The number is padded to two digits so that key order is counting order up to 99. "ENTRY 07" fits
// in the ten name positions of the key, which makes each key different.
std::vector<PhoneRecord> numbered(int count) {
  std::vector<PhoneRecord> out;
  for (int i = 1; i <= count; ++i) {
    const std::string n = (i < 10 ? "0" : "") + std::to_string(i);
    out.push_back(entry("A", "ENTRY " + n, "555-00" + n, "NOTE " + n));
  }
  return out;
}

// Both ends are included, and the names match those of numbered().
std::vector<std::string> numbered_names(int from, int to) {
  std::vector<std::string> out;
  for (int i = from; i <= to; ++i) out.push_back((i < 10 ? "ENTRY 0" : "ENTRY ") + std::to_string(i));
  return out;
}

class PhoneReviewTest : public PhoneTest {};

TEST_F(PhoneReviewTest, LetterPrompt) {
  EXPECT_FALSE(run(kReview));
  EXPECT_GOLDEN(shown(), "phone/letter_prompt");
  EXPECT_EQ(text_at(1, 1, 70), "Phones for People-Companies. Give alpha locater [?] hit [ENTER] (A-Z).");
  // The question mark marks the one position to type in; the bracket before it is plain.
  EXPECT_EQ(attr_at(1, 50), Attr::Emphasis);
  EXPECT_EQ(attr_at(1, 49), Attr::Normal);
  for (int col = 58; col < 63; ++col) EXPECT_EQ(attr_at(1, col), Attr::Attention) << col;
  // Screen::text() gives code page 437 bytes, one to a column, while text_at() compares as UTF-8.
  // Here 80 bytes are 80 columns.
  EXPECT_EQ(shown().text(2, 1, 80), std::string(80, '\xC4'));  // ─
  EXPECT_EQ(text_at(3, 1, 15), "░PERSON-COMPANY");
  EXPECT_EQ(text_at(3, 34, 6), "NUMBER");
  EXPECT_EQ(text_at(3, 50, 8), "COMMENTS");
  EXPECT_EQ(text_at(3, 80, 1), "░");
  EXPECT_EQ(text_at(4, 33, 1), "│");
  EXPECT_EQ(text_at(4, 49, 1), "│");
  // The frame is already drawn on all sixteen rows while the prompt waits.
  for (int line = 5; line <= 20; ++line) {
    EXPECT_EQ(text_at(line, 1, 1), "░");
    EXPECT_EQ(text_at(line, 33, 1), "│");
    EXPECT_EQ(text_at(line, 49, 1), "│");
    EXPECT_EQ(text_at(line, 80, 1), "░");
  }
  EXPECT_EQ(text_at(22, 1, 80),
            "Hit [F1] to record any changes.......Hit [F5] for another page......or hit [ESC]");
  EXPECT_EQ(attr_at(22, 6), Attr::Normal);  // the key words stand out only on a page
  EXPECT_EQ(text_at(24, 1, 77),
            "If you are trying to delete a person-company, blank out the Name and hit [F1]");
  EXPECT_EQ(shown().cursor_line(), 1);
  EXPECT_EQ(shown().cursor_col(), 50);
}

TEST_F(PhoneReviewTest, ListPage) {
  seed({entry("JONES", "BOB JONES", "555-1234", "OLD FRIEND"), entry("JO", "JO MARCH", "1868"),
        entry("JON", "JON VOIGHT", "", "ACTOR"), entry("K", "KAY")});
  EXPECT_FALSE(run(std::string(kReview) + "J{ENTER}"));
  EXPECT_GOLDEN(shown(), "phone/list_page");
  // The padded keys order them: "JO   " comes before "JON  " because a space sorts before a
  // letter, and "JON  " before "JONES". KAY is on file but has another first letter.
  EXPECT_EQ(listed(shown()), (std::vector<std::string>{"JO MARCH", "JON VOIGHT", "BOB JONES"}));
  EXPECT_EQ(text_at(1, 50, 1), "J");
  EXPECT_EQ(attr_at(1, 50), Attr::Normal);
  EXPECT_EQ(text_at(1, 53, 11), "hit [     ]");
  EXPECT_EQ(text_at(7, 2, 30), "BOB JONES                     ");
  EXPECT_EQ(text_at(7, 34, 15), "555-1234       ");
  EXPECT_EQ(text_at(7, 50, 30), "OLD FRIEND                    ");
  EXPECT_EQ(attr_at(7, 2), Attr::Normal);
  EXPECT_EQ(text_at(22, 6, 2), "F1");
  EXPECT_EQ(attr_at(22, 6), Attr::Attention);
  EXPECT_EQ(text_at(22, 43, 2), "F5");
  EXPECT_EQ(attr_at(22, 43), Attr::Attention);
  EXPECT_EQ(text_at(22, 77, 3), "ESC");
  EXPECT_EQ(attr_at(22, 77), Attr::Attention);
  EXPECT_EQ(attr_at(22, 5), Attr::Normal);
  // The cursor waits in row 1's name, the place from which edit_keys() counts its Tabs.
  EXPECT_EQ(shown().cursor_line(), 5);
  EXPECT_EQ(shown().cursor_col(), 2);
}

// Only the first character has to match, so A brings both ABLE and ACME and stops before BAKER.
TEST_F(PhoneReviewTest, LetterSelectsByTheFirstCharacterOfTheLocaterKey) {
  seed({entry("ABLE", "ABLE"), entry("ACME", "ACME INC"), entry("BAKER", "BAKER"), entry("1ST", "FIRST BANK"),
        entry("#", "HASH LINE"), entry(" SP", "SPACE FIRST"), entry("ZZ", "ZED")});
  struct Case {
    const char* id;
    const char* letter;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"4.1", "a", {"ABLE", "ACME INC"}},  // lower case lists the capital's entries
      {"4.2", "A", {"ABLE", "ACME INC"}},
      {"4.3", " ", {"ABLE", "ACME INC"}},  // blank stands for A, never
                                           // for a blank key
      {"4.4", "1", {"FIRST BANK"}},
      {"4.5", "#", {"HASH LINE"}},
      {"4.6", "z", {"ZED"}},
  };
  for (const Case& c : cases) {
    // Each case calls the directory anew with its own terminal and screen, so nothing carries over
    // from the letter before. The keys run out on the list page, hence the expected exception.
    term::ScriptedTerminal terminal(std::string(kReview) + c.letter + "{ENTER}");
    term::Screen screen;
    EXPECT_THROW(PHONE(terminal, screen, path_), term::ScriptExhausted) << c.id;
    EXPECT_EQ(listed(terminal.screen()), c.want) << c.id;
    // The prompt shows the letter really used: the capital for a small letter, and A for a blank.
    const std::string shown_letter = c.letter[0] == ' ' ? "A" : upper_case(c.letter);
    EXPECT_EQ(terminal.screen().text(1, 50, 1), shown_letter) << c.id;
  }
}

TEST_F(PhoneReviewTest, NoneFound) {
  // Entries stand on both sides of the missing letter. A search from B meets CARL next and must
  // not list him.
  seed({entry("A", "ANNA"), entry("C", "CARL")});
  const std::string asked = std::string(kReview) + "b{ENTER}";
  EXPECT_FALSE(run(asked + "{F2}"));
  const term::Screen& none = after(asked);
  EXPECT_GOLDEN(none, "phone/none_found");
  EXPECT_EQ(text_of(none, 5, 3, 15), "NONE FOUND FOR-");
  EXPECT_EQ(text_of(none, 5, 19, 1), "B");
  EXPECT_EQ(text_of(none, 5, 21, 11), "Hit [ENTER]");
  EXPECT_EQ(none.at(5, 3).attr, Attr::Attention);
  EXPECT_EQ(none.at(5, 19).attr, Attr::Attention);
  EXPECT_EQ(none.at(5, 21).attr, Attr::Attention);
  EXPECT_EQ(none.cursor_line(), 5);
  EXPECT_EQ(none.cursor_col(), 2);
  // Any key: the letter prompt again, asking with "?".
  EXPECT_EQ(text_at(1, 50, 1), "?");
  EXPECT_EQ(attr_at(1, 50), Attr::Emphasis);
  EXPECT_EQ(text_at(5, 3, 15), std::string(15, ' '));
}

// An entry whose record has the wrong length cannot be read: the review
// says so and names the repair, never "none found"; on the first row of a
// page and after others alike.
TEST_F(PhoneReviewTest, AnEntryOfTheWrongLengthIsSaidToBeUnreadable) {
  // BERT is the only entry under B and will fail on the first row; CARL stays whole so that CORA
  // fails after a good row.
  seed({entry("B", "BERT"), entry("C", "CARL"), entry("C", "CORA")});
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  // Cuts two records to 20 bytes and leaves their keys alone. The name starts at position 6 of the
  // key, after the five of the locater key. The letters are cast because SQLite never finds a text
  // equal to a blob.
  ASSERT_EQ(sqlite3_exec(db,
                         "UPDATE records SET r = substr(r, 1, 20) WHERE substr(k, 1, 1) = CAST('B' AS BLOB)"
                         " OR substr(k, 6, 4) = CAST('CORA' AS BLOB)",
                         nullptr, nullptr, nullptr),
            SQLITE_OK)
      << sqlite3_errmsg(db);
  // This connection is closed before the directory opens the same file.
  sqlite3_close(db);
  const std::string first = std::string(kReview) + "b{ENTER}";
  // The Enter takes the first message away and brings the letter prompt back for C.
  const std::string second = first + "{ENTER}c{ENTER}";
  EXPECT_FALSE(run(second + "{F2}"));
  EXPECT_GOLDEN(after(first), "phone/entry_unreadable");
  for (const std::string& asked : {first, second}) {
    const term::Screen& told = after(asked);
    EXPECT_EQ(text_of(told, 5, 3, 60), "AN ENTRY ON FILE COULD NOT BE READ. RUN TELREP. Hit [ENTER] ")
        << asked;
    EXPECT_EQ(told.at(5, 3).attr, Attr::Attention) << asked;
    EXPECT_EQ(told.cursor_line(), 5) << asked;
    EXPECT_EQ(told.cursor_col(), 2) << asked;
  }
  EXPECT_EQ(text_at(1, 50, 1), "?") << "the letter prompt again";
}

TEST_F(PhoneReviewTest, EscGoesBackToTheMenuFromThePromptAndFromAPage) {
  seed({entry("A", "ANNA")});
  const std::string from_prompt = std::string(kReview) + "{ESC}";
  // Goes on from the menu the first Esc led to, so one run covers both ways out.
  const std::string from_page = from_prompt + kReview + "a{ENTER}" + "{ESC}";
  EXPECT_TRUE(run(from_page + kLeave));
  EXPECT_EQ(text_of(after(from_prompt), 10, 18, 19), "==>Review directory");
  EXPECT_EQ(text_of(after(from_page), 10, 18, 19), "==>Review directory");
}

TEST_F(PhoneReviewTest, ExactlySixteenEntries) {
  seed(numbered(16));
  // Adds to the sixteen already there. With an entry following them in the file, a full page must
  // still not run on into the next letter.
  seed({entry("B", "BEYOND")});
  const std::string page1 = std::string(kReview) + "a{ENTER}";
  const std::string page2 = page1 + "{F5}";
  const std::string page3 = page2 + "{F5}";
  // Stops after the second F5, so shown() is the page that found nothing.
  EXPECT_FALSE(run(page3));
  EXPECT_EQ(listed(after(page1)), numbered_names(1, 16));
  // The next page starts at the last entry of the one before.
  EXPECT_EQ(listed(after(page2)), numbered_names(16, 16));
  EXPECT_EQ(text_of(after(page2), 5, 34, 15), "555-0016       ");
  // Its last row is empty, so F5 finds nothing.
  EXPECT_EQ(text_of(shown(), 5, 3, 15), "NONE FOUND FOR-");
  EXPECT_EQ(text_of(shown(), 5, 19, 1), "A");
  for (int line = 6; line <= 20; ++line) {  // the rows went blank
    EXPECT_EQ(text_at(line, 2, 30), std::string(30, ' ')) << line;
  }
}

// Page 2 repeats entry 16 and goes on to 20, five rows in all.
TEST_F(PhoneReviewTest, TwentyEntries) {
  seed(numbered(20));
  const std::string page1 = std::string(kReview) + "a{ENTER}";
  const std::string page2 = page1 + "{F5}";
  EXPECT_FALSE(run(page2 + "{F3}"));
  EXPECT_EQ(listed(after(page1)), numbered_names(1, 16));
  EXPECT_EQ(listed(after(page2)), numbered_names(16, 20));
  // A key other than F1, F5 and Esc lists page 1 again.
  EXPECT_EQ(listed(shown()), numbered_names(1, 16));
}

// F1 records a page row by row against the records it was built from.
struct ChangeCase {
  // Also becomes the test's name, with each character that is not a letter or digit turned into an
  // underscore.
  const char* id;
  std::vector<PhoneRecord> seed;
  std::vector<Edit> edits;
  std::vector<PhoneRecord> want;  // the whole file afterwards, in key order
  // When set, the run needs one more key to dismiss the message before the list returns.
  bool key_taken = false;         // the key-change message is shown
};

// GoogleTest picks this up by its name and argument types, so a failing case prints its edits and
// expected records in readable form.
void PrintTo(const ChangeCase& c, std::ostream* os) {
  *os << c.id << ": edits";
  for (const Edit& e : c.edits)
    *os << " (row " << e.row << ", column " << e.column << ", \"" << e.text << "\")";
  *os << "; wants " << ::testing::PrintToString(c.want) << (c.key_taken ? "; key taken" : "");
}

class PhoneChangeTest : public PhoneTest, public ::testing::WithParamInterface<ChangeCase> {};

// These three must stay above the case table, which copies them while the program starts; objects
// in one source file are set up from top to bottom. They are also in key order, so rows 1, 2 and 3
// of the S page are John, Mary and Sam.
const PhoneRecord kJohn = entry("SMITH", "JOHN SMITHSON", "555-0001", "WORK");
const PhoneRecord kMary = entry("SMITH", "MARY SMITH", "555-0002", "HOME");
const PhoneRecord kSam = entry("SMYTH", "SAM SMYTH", "555-0003");

// Changes one field and leaves the key as it was. That suits a name whose first ten characters
// stay the same; cases that move an entry build the expected record with PhoneRecord::make so that
// it gets its new key.
PhoneRecord with(PhoneRecord r, Column column, std::string_view text) {
  if (column == kName) r.name = text::fit(text, kNameWidth);
  if (column == kNumber) r.number = text::fit(text, kNumberWidth);
  if (column == kComment) r.comment = text::fit(text, kCommentWidth);
  return r;
}

// The outcome for a name turns on its first ten characters. JOHN SMITHSONIAN keeps "JOHN SMITH"
// and is changed in place, JACK SMITHSON gives the free key "SMITHJACK SMITH" and moves, and MARY
// SMITH JR gives "SMITHMARY SMITH", which Mary holds, so it is refused. Case 5.9 has no edits at
// all: recording the page is enough to upper-case a number stored in small letters.
const ChangeCase kChangeCases[] = {
    {"5.1 no change", {kJohn, kMary, kSam}, {}, {kJohn, kMary, kSam}},
    {"5.2 phone only",
     {kJohn, kMary, kSam},
     {{1, kNumber, "555-9999"}},
     {with(kJohn, kNumber, "555-9999"), kMary, kSam}},
    {"5.3 comment only, upper-cased",
     {kJohn, kMary, kSam},
     {{2, kComment, "new flat"}},
     {kJohn, with(kMary, kComment, "NEW FLAT"), kSam}},
    {"5.4 name after the tenth character",
     {kJohn, kMary, kSam},
     {{1, kName, "john smithsonian"}},
     {with(kJohn, kName, "JOHN SMITHSONIAN"), kMary, kSam}},
    {"5.5 name blanked deletes", {kJohn, kMary, kSam}, {{2, kName, ""}}, {kJohn, kSam}},
    {"5.6 phone and comment blanked keep the entry",
     {kJohn, kMary, kSam},
     {{1, kNumber, ""}, {1, kComment, ""}},
     {with(with(kJohn, kNumber, ""), kComment, ""), kMary, kSam}},
    {"5.7 prefix changed to a free key moves the entry",
     {kJohn, kMary, kSam},
     {{1, kName, "jack smithson"}},
     {PhoneRecord::make("SMITH", "JACK SMITHSON", "555-0001", "WORK"), kMary, kSam}},
    {"5.8 prefix changed to a taken key",
     {kJohn, kMary, kSam},
     {{1, kName, "MARY SMITH JR"}},
     {kJohn, kMary, kSam},
     true},
    {"5.9 lower-case phone number rewritten upper-case",
     {entry("SMITH", "JOHN SMITHSON", "555 ext 9", "WORK")},
     {},
     {entry("SMITH", "JOHN SMITHSON", "555 EXT 9", "WORK")}},
    {"5.10 text in rows without an entry is ignored",
     {kJohn, kMary, kSam},
     {{4, kName, "ghost"}, {5, kNumber, "1"}, {16, kComment, "x"}},
     {kJohn, kMary, kSam}},
    {"5.11 a move keeps the locater key and the other rows go on",
     {kJohn, kMary, kSam},
     {{1, kName, "MARY SMITH"}, {3, kName, "al smyth"}, {3, kNumber, "9"}},
     {kJohn, kMary, PhoneRecord::make("SMYTH", "AL SMYTH", "9", "")},
     true},
};

TEST_P(PhoneChangeTest, F1RecordsThePage) {
  const ChangeCase& c = GetParam();
  seed(c.seed);
  // Read after seeding, so that the comparison at the end sees only what the run did.
  const std::string before = kivo::testing::read_bytes(path_).value();
  const std::string changed = std::string(kReview) + "s{ENTER}" + edit_keys(c.edits) + "{F1}";
  // Without a refused key the list is back right after F1; with one, the message first waits for
  // Enter.
  const std::string listed_again = c.key_taken ? changed + "{ENTER}" : changed;
  EXPECT_TRUE(run(listed_again + "{ESC}" + kLeave));
  std::vector<std::string> want_bytes;
  // Whole records are compared as bytes, so keys and padding count as well as the visible fields.
  for (const PhoneRecord& r : c.want) want_bytes.push_back(r.bytes());
  std::vector<std::string> got_bytes;
  for (const PhoneRecord& r : records()) got_bytes.push_back(r.bytes());
  EXPECT_EQ(got_bytes, want_bytes);
  // Page 1 of the letter shows what the file holds now.
  std::vector<std::string> want_names;
  for (const PhoneRecord& r : c.want) want_names.push_back(std::string(text::trim_right(r.name)));
  EXPECT_EQ(listed(after(listed_again)), want_names);
  const bool message = text_of(after(changed), 24, 41, 40) == "CHANGE CREATES BAD OR EQUAL LOCATER KEYS";
  // Checked both ways: a message in a case that should pass quietly fails as well.
  EXPECT_EQ(message, c.key_taken);
  // A key takes the message away; the list image alone would leave line 25.
  EXPECT_EQ(text_of(after(listed_again), 25, 1, 80), std::string(80, ' '));
  // Holds for a page recorded without any difference, as in 5.1. F1 must then leave the file
  // identical byte for byte. Case 5.9 is kept out because its wanted records differ from the
  // seeded ones.
  if (c.edits.empty() && c.seed == c.want) {
    EXPECT_EQ(kivo::testing::read_bytes(path_).value(), before) << "the file was changed";
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, PhoneChangeTest, ::testing::ValuesIn(kChangeCases),
                         [](const auto& param_info) {
                           // Test names may hold only letters, digits and underscores: "5.2 phone
                           // only" becomes "5_2_phone_only".
                           std::string name = param_info.param.id;
                           std::replace_if(
                               name.begin(), name.end(),
                               [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); }, '_');
                           return name;
                         });

// Ends with the message still on the screen, so its place, attributes and cursor can be examined.
TEST_F(PhoneReviewTest, KeyChangeMessageNamesTheEntry) {
  seed({kJohn, kMary});
  const std::string changed = std::string(kReview) +
                              "s"
                              "{ENTER}" +
                              edit_keys({{1, kName, "MARY SMITH"}}) + "{F1}";
  EXPECT_FALSE(run(changed));
  EXPECT_GOLDEN(shown(), "phone/key_taken");
  EXPECT_EQ(text_at(24, 1, 10), std::string(10, ' '));
  // The name shown is the one on file, not the MARY SMITH typed over it.
  EXPECT_EQ(text_at(24, 11, 30), "JOHN SMITHSON                 ");
  EXPECT_EQ(attr_at(24, 11), Attr::Field);
  EXPECT_EQ(text_at(24, 41, 40), "CHANGE CREATES BAD OR EQUAL LOCATER KEYS");
  EXPECT_EQ(attr_at(24, 41), Attr::Attention);
  EXPECT_EQ(text_at(25, 11, 11), "HIT [ENTER]");
  EXPECT_EQ(attr_at(25, 11), Attr::Attention);
  EXPECT_EQ(shown().cursor_line(), 25);
  // The prompt takes columns 11 to 21, and the cursor waits just after it.
  EXPECT_EQ(shown().cursor_col(), 22);
}

TEST_F(PhoneReviewTest, F1OnTheSecondPageRecordsItAndShowsPageOne) {
  seed(numbered(20));
  // Page 2 starts with entry 16, so row 2 is entry 17 and row 5 is entry 20. One gets a new
  // number, the other is deleted.
  const std::string recorded =
      std::string(kReview) + "a{ENTER}{F5}" + edit_keys({{2, kNumber, "999"}, {5, kName, ""}}) + "{F1}";
  EXPECT_TRUE(run(recorded + "{ESC}" + kLeave));
  EXPECT_EQ(listed(after(recorded)), numbered_names(1, 16));
  const auto all = records();
  // Entry 17 is still at index 16, since the only one removed came after it.
  ASSERT_EQ(all.size(), 19u);
  EXPECT_EQ(all[16].name.str().substr(0, 8), "ENTRY 17");
  EXPECT_EQ(all[16].number, text::fit("999", kNumberWidth));
  EXPECT_EQ(all.back().name.str().substr(0, 8), "ENTRY 19");
}

TEST_F(PhoneReviewTest, OnlyF1RecordsChanges) {
  seed(numbered(3));
  const std::string typed = std::string(kReview) + "a{ENTER}" + edit_keys({{1, kNumber, "changed"}});
  // Three ways of leaving a page with edits on it. F5 finds no further page, because three entries
  // leave the last row empty, and Enter returns to the prompt. PgDn lists page 1 again with the
  // cursor at its start, and Esc goes to the menu. None of them may write, not even the blanked
  // name.
  EXPECT_TRUE(run(typed + "{F5}" + "{ENTER}" + "a{ENTER}" + edit_keys({{1, kNumber, "changed"}}) + "{PGDN}" +
                  edit_keys({{2, kName, ""}}) + "{ESC}" + kLeave));
  EXPECT_EQ(records(), numbered(3));
}

}  // namespace
}  // namespace kivo::phone::test
