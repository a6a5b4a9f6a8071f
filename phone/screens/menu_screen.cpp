// The directory's menu and its damaged-file screen; see menu_screen.h.
#include "phone/screens/menu_screen.h"

#include <string>

#include "store/write_access.h"
#include "store/write_block_words.h"
#include "term/field.h"
#include "term/title_box.h"

namespace kivo::phone {

using term::Attr;
using term::Screen;

namespace {

// Lines and columns count from 1 here. The heading is 30 characters long from column 18, so the
// shaded rule under it, kRuleWidth wide, ends with it at column 47.
constexpr int kTitleCol = 17;
constexpr int kHeadingLine = 7;
constexpr int kHeadingCol = 18;
constexpr const char* kHeading = "P H O N E    D I R E C T O R Y";
constexpr int kRuleLine = 8;
constexpr int kRuleWidth = 30;
constexpr unsigned char kMediumShade = 0xB1;  // ▒
constexpr int kItemCol = 21;
// The items as the selector numbers them, from 1 at the top.
enum class Item { Review = 1, Add, Exit };
// In the order of Item: draw_menu takes them by index from 0, so item 1 is kItems[0], and
// kMenuSelector.item_count must match their number.
constexpr const char* kItems[] = {"Review directory", "Add person or company", "EXIT Phone Directory"};

constexpr int kDamagedLine = 6;
constexpr int kDamagedCol = 11;
constexpr const char* kDamagedText = "Phone File Damaged. Run TELREP to fix. Hit [ENTER]!";
// This column and kDamagedEnterCol point at words inside kDamagedText and change with it: TELREP
// begins 24 characters in, so 11 + 24 = 35, and ENTER 44 in, so 55.
constexpr int kRepairCol = 35;
constexpr const char* kRepairWord = "TELREP";
constexpr int kDamagedEnterCol = 55;
constexpr const char* kEnterWord = "ENTER";

// What the disk around a data file refuses, for the start-up message: at
// most 70 characters with the wait for ENTER.
std::string write_block_message(store::WriteBlock block, const std::string& name) {
  return store::write_block_sentence(block, store::BlockWording::Screen, name) + " Hit [ENTER]!";
}

}  // namespace

void draw_menu(Screen& screen) {
  screen.clear();
  const auto& box = term::title_box_lines();
  for (int i = 0; i < static_cast<int>(box.size()); ++i) screen.put(1 + i, kTitleCol, box[i]);
  screen.put(kHeadingLine, kHeadingCol, kHeading);
  screen.put(kRuleLine, kHeadingCol, std::string(kRuleWidth, static_cast<char>(kMediumShade)));
  for (int i = 0; i < kMenuSelector.item_count; ++i) {
    screen.put(kMenuSelector.first_line + i, kItemCol, kItems[i]);
  }
}

// Any number other than 1 and 2 ends in Leave, the exit item and values outside the enum alike.
State after_menu(int item) {
  switch (static_cast<Item>(item)) {
    case Item::Review: return State::LetterPrompt;
    case Item::Add: return State::AddBegin;
    case Item::Exit: break;
  }
  return State::Leave;
}

State menu_screen(Directory& directory) {
  draw_menu(directory.screen);
  const auto result = term::run_selector(directory.terminal, directory.screen, kMenuSelector);
  return after_menu(result.item);
}

void draw_damaged_file(Screen& screen) {
  screen.clear();
  screen.put(kDamagedLine, kDamagedCol, kDamagedText);
  // Put after the sentence, so that the same letters are drawn again with the attention look.
  screen.put(kDamagedLine, kRepairCol, kRepairWord, Attr::Attention);
}

void damaged_file_screen(term::Terminal& terminal, Screen& screen, const std::string& path,
                         store::FileStatus status) {
  const store::WriteBlock block = store::write_block(path, status);
  int enter_col = kDamagedEnterCol;
  if (block == store::WriteBlock::None) {
    draw_damaged_file(screen);
  } else {
    const std::string message = write_block_message(block, kPhoneFileName);
    screen.clear();
    screen.put(kDamagedLine, kDamagedCol, message);
    // The length of the sentence decides where ENTER stands: after 40 characters and " Hit [" the
    // word starts 46 in, so the field goes to column 11 + 46 = 57.
    enter_col = kDamagedCol + static_cast<int>(message.find(kEnterWord));
  }
  // The field works on this local copy, which is then dropped: only the wait matters.
  std::string enter = kEnterWord;
  term::read_field(terminal, screen, {kDamagedLine, enter_col, &enter, Attr::Attention});
  screen.clear();
  terminal.show(screen);
}

}  // namespace kivo::phone
