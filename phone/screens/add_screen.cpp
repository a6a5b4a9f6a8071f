// The add screens; see add_screen.h.
//
// The four entry fields keep what was typed across a refusal, so the user
// corrects the locater key and then walks the other fields again with their
// previous contents.
#include "phone/screens/add_screen.h"

#include <string>

#include "term/field.h"
#include "term/keys.h"

namespace kivo::phone {

using term::Attr;
using term::Field;
using term::Screen;

namespace {

constexpr int kClearFrom = 10;
constexpr int kClearTo = 24;

constexpr int kQuestionLine = 12;
constexpr int kQuestionCol = 14;
constexpr const char* kQuestion = "[     ] Give 1-5 position alphabetical";
constexpr int kQuestion2Line = 13;
constexpr int kQuestion2Col = 22;
constexpr const char* kQuestion2 = "locater key for the one being added and";
constexpr int kQuestion3Line = 14;
constexpr int kQuestion3Col = 22;
constexpr const char* kQuestion3 = "hit [ENTER]....or [ESC] to ignore!";
constexpr int kQuestionEnterCol = 27;
constexpr int kQuestionEscCol = 41;
// One past the '[' that kQuestion puts at column 14, so the entry falls on the five blanks between
// the brackets, columns 15 to 19. A wider locater key needs a wider gap in the text.
constexpr int kLocaterCol = 15;
constexpr int kExplainLine = 16;
constexpr int kExplainCol = 11;
constexpr const char* kExplain = "==>The locater key keeps the phone book in name order.";
constexpr int kExampleLine = 17;
constexpr int kExampleCol = 14;
constexpr const char* kExample = "Ex: JONES  might be your answer for Bob Jones.";

// The name takes the line of the locater's example, so that line has to be blanked before the
// labels are drawn.
constexpr int kNameLine = 17;
constexpr int kNumberLine = 18;
constexpr int kCommentLine = 19;
// The three labels start at different columns and all end at column 20, which leaves one blank
// before the fields. A name of 30 fills columns 22 to 51, clear of the hint at 55.
constexpr int kFieldCol = 22;
constexpr int kNameLabelCol = 11;
constexpr const char* kNameLabel = "Give Name:";
constexpr int kNumberLabelCol = 15;
constexpr const char* kNumberLabel = "Phone:";
constexpr int kCommentLabelCol = 13;
constexpr const char* kCommentLabel = "Comment:";
constexpr int kHitEnterCol = 55;
constexpr const char* kHitEnter = "hit [ENTER]";

constexpr int kConfirmLine = 21;
constexpr int kConfirmCol = 11;
constexpr const char* kConfirm = "If this is good, hit [F1] to record, else hit [ESC]";
// Falls on the "ESC" inside kConfirm: the E is its 48th character, and 11 + 47 = 58. kMoreEscCol
// is counted the same way (11 + 33 = 44), so a change of either text moves its column.
constexpr int kConfirmEscCol = 58;

constexpr int kMoreLine = 23;
constexpr int kMoreCol = 11;
constexpr const char* kMore = "Hit [ENTER] to add more, or hit [ESC]";
constexpr int kMoreEscCol = 44;

constexpr int kRefuseLine = 20;
constexpr int kRefuseCol = 1;
constexpr const char* kRefused = "THIS LOCATER-NAME ALREADY EXISTS OR IS BLANK";
constexpr const char* kWriteFailed = "FILE WRITE FAILED - ENTRY NOT RECORDED";
constexpr int kRetryCol = 50;
constexpr const char* kRetry = "HIT [ENTER] TO RETRY";
// The blank column just before kRetry; the longer of the two reasons ends at column 44, so the
// field covers neither text.
constexpr int kRetryFieldCol = 49;

int text_width(const char* text) { return static_cast<int>(std::char_traits<char>::length(text)); }

// Uses a field read as a wait for a key. Whatever is typed over the word goes into a local copy
// that is dropped; the key that ended the read is the result.
int wait_on_word(Directory& d, int line, int col, const char* word, Attr attr) {
  std::string field = word;
  return term::read_field(d.terminal, d.screen, Field{line, col, &field, attr});
}

// Shows a reason on line 20, waits for a key and goes back to the locater
// key with everything typed kept.
State retry(Directory& d, const char* reason) {
  d.screen.put(kRefuseLine, kRefuseCol, reason, Attr::Attention);
  d.screen.put(kRefuseLine, kRetryCol, kRetry, Attr::Attention);
  wait_on_word(d, kRefuseLine, kRetryFieldCol, " ", Attr::Attention);
  d.screen.blank_line(kRefuseLine);
  return State::AddLocater;
}

}  // namespace

void draw_locater_screen(Screen& screen, const AddFields& fields) {
  // Clears everything from the question down, so names and labels left by a refused entry are gone
  // before the locater is asked again.
  for (int line = kClearFrom; line <= kClearTo; ++line) screen.blank_line(line);
  screen.put(kQuestionLine, kQuestionCol, kQuestion);
  screen.put(kQuestion2Line, kQuestion2Col, kQuestion2);
  screen.put(kQuestion3Line, kQuestion3Col, kQuestion3);
  // The bright words and the locater are laid over the sentences, so they must be put after them.
  screen.put(kQuestion3Line, kQuestionEnterCol, "ENTER", Attr::Attention);
  screen.put(kQuestion3Line, kQuestionEscCol, "ESC", Attr::Attention);
  screen.put(kQuestionLine, kLocaterCol, fields.locater, Attr::Field);
  screen.put(kExplainLine, kExplainCol, kExplain);
  screen.put(kExampleLine, kExampleCol, kExample);
}

void draw_labels(Screen& screen) {
  // The widths are those of "ENTER" and "ESC": the brackets stay, but the prompt stops offering
  // the two keys once the locater has been read.
  screen.blank(kQuestion3Line, kQuestionEnterCol, 5);
  screen.blank(kQuestion3Line, kQuestionEscCol, 3);
  for (int line = kNameLine; line <= kCommentLine; ++line) screen.blank_line(line);
  screen.put(kNameLine, kNameLabelCol, kNameLabel);
  screen.put(kNumberLine, kNumberLabelCol, kNumberLabel);
  screen.put(kCommentLine, kCommentLabelCol, kCommentLabel);
}

// Starts each new entry with empty fields. From here the states run locater, name, number and
// comment, confirm, write, more. Esc at the confirmation and a further entry come back here; a
// refusal goes to AddLocater instead, which is what keeps the typed text.
State add_begin(Directory& d) {
  d.add = AddFields{};
  return State::AddLocater;
}

State add_locater(Directory& d) {
  draw_locater_screen(d.screen, d.add);
  const int key = term::read_field(d.terminal, d.screen,
                                   Field{kQuestionLine, kLocaterCol, d.add.locater.editable(), Attr::Field});
  // Done before the key is looked at, so the help lines are gone whichever way the screen is left.
  d.screen.blank_line(kExplainLine);
  d.screen.blank_line(kExampleLine);
  // Esc comes before the blank test, so leaving with an empty locater goes to the menu and is not
  // refused.
  if (key == term::kKeyEsc) return State::Menu;
  d.add.locater = upper_case(d.add.locater);
  // The screen still shows the key as it was typed, so it is put again in capitals.
  d.screen.put(kQuestionLine, kLocaterCol, d.add.locater, Attr::Field);
  if (text::is_blank(d.add.locater)) return State::AddRefused;
  return State::AddName;
}

// The key that ends each of these reads is not consulted: Esc moves on too.
State add_name(Directory& d) {
  draw_labels(d.screen);
  d.screen.put(kNameLine, kHitEnterCol, kHitEnter);
  term::read_field(d.terminal, d.screen, Field{kNameLine, kFieldCol, d.add.name.editable(), Attr::Field});
  if (text::is_blank(d.add.name)) return State::AddRefused;
  // Capitals must come before the key is made: the record is written from this same field, and a
  // key from "bob jones" would not match a stored "JONESBOB JONES ".
  d.add.name = upper_case(d.add.name);
  const std::string key = make_key(d.add.locater, d.add.name);
  // The find may return a later record, so only an equal key is a duplicate. Ten characters of the
  // name count: under one locater, "BOB JONESON" and "BOB JONESOX" share a key and the second is
  // refused.
  if (d.file.find_at_or_after(key).key == key) return State::AddRefused;
  return State::AddNumberComment;
}

// Both fields may stay blank, as nothing here tests them. The hint moves down with the field being
// read, and each is blanked when its read is over.
State add_number_comment(Directory& d) {
  const int hint_width = text_width(kHitEnter);
  d.screen.blank(kNameLine, kHitEnterCol, hint_width);
  d.screen.put(kNumberLine, kHitEnterCol, kHitEnter);
  term::read_field(d.terminal, d.screen, Field{kNumberLine, kFieldCol, d.add.number.editable(), Attr::Field});
  d.screen.blank(kNumberLine, kHitEnterCol, hint_width);
  d.screen.put(kCommentLine, kHitEnterCol, kHitEnter);
  term::read_field(d.terminal, d.screen,
                   Field{kCommentLine, kFieldCol, d.add.comment.editable(), Attr::Field});
  d.screen.blank(kCommentLine, kHitEnterCol, hint_width);
  d.add.comment = upper_case(d.add.comment);
  // Put again to show the capitals, this time without the field's attribute. The number is kept as
  // typed.
  d.screen.put(kCommentLine, kFieldCol, d.add.comment);
  return State::AddConfirm;
}

State add_confirm(Directory& d) {
  d.screen.put(kConfirmLine, kConfirmCol, kConfirm, Attr::Attention);
  const int key = wait_on_word(d, kConfirmLine, kConfirmEscCol, "ESC", Attr::Attention);
  d.screen.blank_line(kConfirmLine);
  // Esc drops the entry and begins an empty one; it does not go back to the menu.
  if (key == term::kKeyEsc) return State::AddBegin;
  if (key == term::kKeyF1) return State::AddWrite;
  // Other keys, Enter among them, record nothing: the state runs again and puts the question back.
  return State::AddConfirm;
}

// A key condition is the duplicate refused again; a failure of the file
// must not look like a success.
State add_write(Directory& d) {
  // Built from the same locater and name that add_name checked, so the key written is the key that
  // was looked up.
  const PhoneRecord record = PhoneRecord::make(d.add.locater, d.add.name, d.add.number, d.add.comment);
  const store::FileStatus status = d.file.write(record);
  if (status.key_condition()) return State::AddRefused;
  if (status.failed()) return State::AddWriteFailed;
  return State::AddMore;
}

State add_more(Directory& d) {
  d.screen.put(kMoreLine, kMoreCol, kMore);
  const int key = wait_on_word(d, kMoreLine, kMoreEscCol, "ESC", Attr::Normal);
  // Esc alone ends the adding; other keys begin a new entry just as Enter does.
  return key == term::kKeyEsc ? State::Menu : State::AddBegin;
}

// One text serves three cases: a blank locater, a blank name, and a key already taken, whether
// add_name or the write found it.
State add_refused(Directory& d) { return retry(d, kRefused); }

State add_write_failed(Directory& d) { return retry(d, kWriteFailed); }

}  // namespace kivo::phone
