// The review screens; see review_screen.h.
//
// The rows of the list are the screen's own copy of the page: what the user
// types goes there, and only F1 compares them with the records the page was
// built from. A following page starts at the last entry of the page before,
// so consecutive pages share one row.
#include "phone/screens/review_screen.h"

#include <string>
#include <vector>

#include "term/field.h"
#include "term/keys.h"

namespace kivo::phone {

using term::Attr;
using term::Field;
using term::Screen;

namespace {

constexpr char kLightShade = static_cast<char>(0xB0);  // ░
constexpr char kVertical = static_cast<char>(0xB3);    // │
constexpr char kHorizontal = static_cast<char>(0xC4);  // ─

constexpr int kPromptLine = 1;
constexpr const char* kPrompt = "Phones for People-Companies. Give alpha locater [?] hit [ENTER] (A-Z).";
// The column of the "?" inside kPrompt; kPromptEnterCol is that of its ENTER. Both move when the
// wording does, as kF1Col, kF5Col and kEscCol do with kKeys.
constexpr int kLetterCol = 50;
constexpr int kPromptEnterCol = 58;
constexpr int kRuleLine = 2;
constexpr int kHeadingLine = 3;
constexpr const char* kHeadingName = "PERSON-COMPANY";
constexpr const char* kHeadingNumber = "NUMBER";
constexpr const char* kHeadingComment = "COMMENTS";
constexpr int kFrameLine = 4;
constexpr int kFirstRowLine = 5;  // row r stands on line r + 4
// Name, number and comment lie between the bars: columns 2 to 32, 34 to 48, and from 50 up to the
// shade in column 80. frame_line repeats this split as 32 + 1 + 15 + 1 + 31 = 80.
constexpr int kNameCol = 2;
constexpr int kBar1Col = 33;
constexpr int kNumberCol = 34;
constexpr int kBar2Col = 49;
constexpr int kCommentCol = 50;
constexpr int kBottomLine = 21;
constexpr int kKeysLine = 22;
constexpr const char* kKeys =
    "Hit [F1] to record any changes.......Hit [F5] for another page......or hit [ESC]";
constexpr int kF1Col = 6;
constexpr int kF5Col = 43;
constexpr int kEscCol = 77;
constexpr int kDeleteHintLine = 24;
constexpr const char* kDeleteHint =
    "If you are trying to delete a person-company, blank out the Name and hit [F1]";

constexpr int kNoneLine = 5;
constexpr int kNoneCol = 3;
constexpr const char* kNone = "NONE FOUND FOR-";
constexpr int kNoneLetterCol = 19;
constexpr int kNoneEnterCol = 21;
constexpr const char* kNoneEnter = "Hit [ENTER]";
constexpr int kNoneFieldCol = 2;
// In the place of NONE FOUND: the entries are there, and the repair can
// bring back what it can read of them.
constexpr const char* kUnreadable = "AN ENTRY ON FILE COULD NOT BE READ. RUN TELREP. Hit [ENTER]";

// The same line as kDeleteHintLine: a message takes the hint's place until the list is drawn
// again.
constexpr int kMessageLine = 24;
constexpr int kMessageNameCol = 11;
constexpr int kMessageTextCol = 41;
// This text and kMoveFailed are 40 characters each, which from column 41 fills the line exactly to
// column 80.
constexpr const char* kKeyTaken = "CHANGE CREATES BAD OR EQUAL LOCATER KEYS";
constexpr const char* kMoveFailed = "FILE WRITE FAILED - ENTRY LEFT AS IT WAS";
constexpr int kMessageEnterLine = 25;
constexpr int kMessageEnterCol = 11;
constexpr const char* kMessageEnter = "HIT [ENTER]";
constexpr int kMessageFieldCol = 22;

int row_line(int row) { return kFirstRowLine + row; }

std::string shades(int count) { return std::string(static_cast<std::size_t>(count), kLightShade); }

std::string frame_line() { return shades(32) + kVertical + shades(15) + kVertical + shades(31); }

std::string heading_line() {
  std::string line(term::kColumns, ' ');
  line[0] = kLightShade;
  line.replace(1, std::char_traits<char>::length(kHeadingName), kHeadingName);
  // Screen columns count from 1 and string positions from 0, hence the - 1 here and in row_image.
  line.replace(kNumberCol - 1, std::char_traits<char>::length(kHeadingNumber), kHeadingNumber);
  line.replace(kCommentCol - 1, std::char_traits<char>::length(kHeadingComment), kHeadingComment);
  line[term::kColumns - 1] = kLightShade;
  return line;
}

std::string row_image(const ListRow& row) {
  std::string line(term::kColumns, ' ');
  line[0] = kLightShade;
  // replace() puts in the whole value for the width it takes out, so the line keeps its 80
  // characters only while each value is exactly as wide as its column.
  line.replace(kNameCol - 1, kNameWidth, row.name);
  line[kBar1Col - 1] = kVertical;
  line.replace(kNumberCol - 1, kNumberWidth, row.number);
  line[kBar2Col - 1] = kVertical;
  line.replace(kCommentCol - 1, kCommentWidth, row.comment);
  line[term::kColumns - 1] = kLightShade;
  return line;
}

void empty_rows(ReviewState& review) { review.rows.fill(ListRow{}); }

// Names the entry a change could not be recorded for; waits for a key.
void row_message(Directory& d, const std::string& stored_name, const char* text) {
  d.screen.blank_line(kMessageLine);
  d.screen.put(kMessageLine, kMessageNameCol, stored_name, Attr::Field);
  d.screen.put(kMessageLine, kMessageTextCol, text, Attr::Attention);
  d.screen.put(kMessageEnterLine, kMessageEnterCol, kMessageEnter, Attr::Attention);
  // A throwaway field: reading it only holds the message on the screen until a key comes.
  std::string field = " ";
  term::read_field(d.terminal, d.screen, Field{kMessageEnterLine, kMessageFieldCol, &field, Attr::Normal});
  d.screen.blank_line(kMessageLine);
  d.screen.blank_line(kMessageEnterLine);
}

ListRow upper_cased(const ListRow& row) {
  return ListRow{Name(upper_case(row.name)), Number(upper_case(row.number)),
                 Comment(upper_case(row.comment))};
}

// Records the changes of one row against the record it was built from. A
// change that did not reach the file is reported, the entry left as it was.
void record_row(Directory& d, const PhoneRecord& stored, const ListRow& row) {
  // The start of the name takes part in the key, so this decides the way of recording: with the
  // first kPrefixWidth characters unchanged the record is rewritten under its key, otherwise it is
  // removed or moved to a new key.
  const bool same_prefix = row.name.str().compare(0, kPrefixWidth, stored.name, 0, kPrefixWidth) == 0;
  if (same_prefix && row.name == stored.name && row.number == stored.number &&
      row.comment == stored.comment) {
    return;
  }
  // The search also returns a later record when the key itself is missing, so the keys must be
  // compared before anything is written; otherwise a neighbour would be overwritten.
  PhoneRecord found = d.file.find_at_or_after(stored.key);
  if (found.key != stored.key) return;  // gone from the file since the page was built
  if (same_prefix) {
    found.name = row.name;
    found.number = row.number;
    found.comment = row.comment;
    if (!d.file.rewrite(found).ok()) row_message(d, stored.name, kMoveFailed);
    return;
  }
  // Must come before make_key: a blanked name asks for deletion, and would otherwise be moved to a
  // key built from a blank name.
  if (text::is_blank(row.name)) {
    if (!d.file.remove(stored.key).ok()) row_message(d, stored.name, kMoveFailed);
    return;
  }
  // Starts from a record of the file instead of the row, because the row has no locater, which the
  // new key needs along with the new name.
  PhoneRecord moved = d.file.current();
  moved.key = make_key(moved.locater(), row.name);
  moved.name = row.name;
  moved.number = row.number;
  moved.comment = row.comment;
  const store::FileStatus status = d.file.move(stored.key, moved);
  // A key already in use gets its own message, since the user can cure it with another name; other
  // failures share the write message.
  if (status == store::status::kDuplicate) {
    row_message(d, stored.name, kKeyTaken);
  } else if (!status.ok()) {
    row_message(d, stored.name, kMoveFailed);
  }
}

}  // namespace

void draw_list_image(Screen& screen, const std::array<ListRow, kPageRows>& rows) {
  screen.put(kPromptLine, 1, text::fit(kPrompt, term::kColumns));
  screen.put(kRuleLine, 1, std::string(term::kColumns, kHorizontal));
  screen.put(kHeadingLine, 1, heading_line());
  screen.put(kFrameLine, 1, frame_line());
  for (int r = 0; r < kPageRows; ++r) screen.put(row_line(r), 1, row_image(rows[r]));
  screen.put(kBottomLine, 1, shades(term::kColumns));
  screen.put(kKeysLine, 1, kKeys);
  screen.blank_line(kKeysLine + 1);
  screen.put(kDeleteHintLine, 1, text::fit(kDeleteHint, term::kColumns));
}

void draw_list_page(Screen& screen, const ReviewState& review) {
  // The image comes first because it writes kPrompt and kKeys whole; the letter, the blanked ENTER
  // and the highlighted key words then go on top of it.
  draw_list_image(screen, review.rows);
  screen.put(kPromptLine, kLetterCol, review.letter);
  screen.blank(kPromptLine, kPromptEnterCol, 5);
  screen.put(kKeysLine, kF1Col, "F1", Attr::Attention);
  screen.put(kKeysLine, kF5Col, "F5", Attr::Attention);
  screen.put(kKeysLine, kEscCol, "ESC", Attr::Attention);
}

State letter_prompt(Directory& d) {
  ReviewState& review = d.review;
  review.letter = "?";
  // Drops the rows of an earlier review, so the prompt stands above an empty list.
  empty_rows(review);
  d.screen.clear();
  draw_list_image(d.screen, review.rows);
  d.screen.put(kPromptLine, kPromptEnterCol, "ENTER", Attr::Attention);
  const int key =
      term::read_field(d.terminal, d.screen, Field{kPromptLine, kLetterCol, &review.letter, Attr::Emphasis});
  // Only Esc turns back; whichever other key ends the field accepts the letter as it stands.
  if (key == term::kKeyEsc) return State::Menu;
  d.screen.blank(kPromptLine, kPromptEnterCol, 5);
  review.letter = upper_case(review.letter);
  // A blank letter would make a blank search key, which build_page answers with NothingFound, so
  // it counts as "A". An untouched "?" stays and is searched for like a letter.
  if (review.letter == " ") review.letter = "A";
  d.screen.put(kPromptLine, kLetterCol, review.letter, Attr::Field);
  review.next_page = false;
  return State::BuildPage;
}

// Fills `page` with up to sixteen records in key order and copies them to `rows` for editing. The
// search starts at the letter padded to key width, or after F5 at the last key of the page before.
// With 20 entries the first page holds 1 to 16 and the second 16 to 20; a further F5 finds row 16
// blank and ends in NothingFound.
State build_page(Directory& d) {
  ReviewState& review = d.review;
  std::string search = text::fit(review.letter, kKeyWidth);
  if (review.next_page) {
    // Has to be read before page.fill below wipes it. The rows are blanked on the screen as well,
    // because nothing_found writes its line over the list without clearing it.
    search = review.page[kPageRows - 1].key;
    for (int r = 0; r < kPageRows; ++r) {
      d.screen.blank(row_line(r), kNameCol, kNameWidth);
      d.screen.blank(row_line(r), kNumberCol, kNumberWidth);
      d.screen.blank(row_line(r), kCommentCol, kCommentWidth);
    }
    review.next_page = false;
  }
  review.page.fill(PhoneRecord{});
  if (text::is_blank(search)) return State::NothingFound;
  const char letter = review.letter[0];
  PhoneRecord record = d.file.find_at_or_after(search);
  // Asked before the key is looked at, so that a failed read is not reported as a letter without
  // entries.
  if (d.file.read_failed()) return State::EntryUnreadable;
  // A blank key never begins with the letter: finding nothing and finding
  // the first entry of another letter end alike.
  if (record.key[0] != letter) return State::NothingFound;
  review.page[0] = record;
  for (int r = 1; r < kPageRows; ++r) {
    record = d.file.read_next();
    if (d.file.read_failed()) {
      // The rows already read are given up too: a page cut short would look like the end of the
      // letter's entries.
      review.page.fill(PhoneRecord{});
      return State::EntryUnreadable;
    }
    // Keys come in order, so the first one with another letter ends the page; the remaining rows
    // keep their blank records.
    if (record.key[0] != letter) break;
    review.page[r] = record;
  }
  // A fresh copy for all sixteen rows, so text typed on an earlier page and not recorded is gone,
  // and rows without an entry come out blank.
  for (int r = 0; r < kPageRows; ++r) {
    const PhoneRecord& entry = review.page[r];
    review.rows[r] = ListRow{entry.name, entry.number, entry.comment};
  }
  return State::ListPage;
}

State list_page(Directory& d) {
  ReviewState& review = d.review;
  draw_list_page(d.screen, review);
  std::vector<Field> fields;
  fields.reserve(3 * static_cast<std::size_t>(kPageRows));
  // The fields point into review.rows, so read_form changes the rows in place. They run row by
  // row, name, number, comment: 48 fields for 16 rows.
  for (int r = 0; r < kPageRows; ++r) {
    ListRow& row = review.rows[r];
    fields.push_back({row_line(r), kNameCol, row.name.editable(), Attr::Normal});
    fields.push_back({row_line(r), kNumberCol, row.number.editable(), Attr::Normal});
    fields.push_back({row_line(r), kCommentCol, row.comment.editable(), Attr::Normal});
  }
  const int key = term::read_form(d.terminal, d.screen, fields);
  // F1 must leave before empty_rows, since record_changes still needs the typed text. The other
  // ways out drop it.
  if (key == term::kKeyF1) return State::RecordChanges;
  empty_rows(review);
  if (key == term::kKeyF5) {
    review.next_page = true;
    return State::BuildPage;
  }
  if (key == term::kKeyEsc) return State::Menu;
  // Another key builds the page again from the letter, as next_page is false here; after F5 that
  // means back to the letter's first page.
  return State::BuildPage;
}

// Rows without an entry are skipped: what was typed there is dropped.
State record_changes(Directory& d) {
  ReviewState& review = d.review;
  for (int r = 0; r < kPageRows; ++r) {
    const PhoneRecord stored = review.page[r];
    // build_page fills from the top without gaps, so the first blank record ends the page.
    if (text::is_blank(stored.bytes())) break;
    // Each row is looked up again by its stored key, so a removal or move made for one row does
    // not disturb the rows after it.
    record_row(d, stored, upper_cased(review.rows[r]));
  }
  // The list starts again at the letter's first page, also when F1 was hit on a later one. An
  // entry renamed to a new key shows at its new place in the order.
  review.next_page = false;
  return State::BuildPage;
}

State nothing_found(Directory& d) {
  // Written over the first row's line; letter_prompt clears the screen afterwards.
  d.screen.put(kNoneLine, kNoneCol, kNone, Attr::Attention);
  d.screen.put(kNoneLine, kNoneLetterCol, d.review.letter, Attr::Attention);
  d.screen.put(kNoneLine, kNoneEnterCol, kNoneEnter, Attr::Attention);
  std::string field = " ";
  term::read_field(d.terminal, d.screen, Field{kNoneLine, kNoneFieldCol, &field, Attr::Normal});
  return State::LetterPrompt;
}

State entry_unreadable(Directory& d) {
  // Empty row images wipe entries still standing from the page before but keep the bars and edges;
  // the message then covers part of the first one.
  for (int r = 0; r < kPageRows; ++r) d.screen.put(row_line(r), 1, row_image(ListRow{}));
  d.screen.put(kNoneLine, kNoneCol, kUnreadable, Attr::Attention);
  std::string field = " ";
  term::read_field(d.terminal, d.screen, Field{kNoneLine, kNoneFieldCol, &field, Attr::Normal});
  return State::LetterPrompt;
}

}  // namespace kivo::phone
