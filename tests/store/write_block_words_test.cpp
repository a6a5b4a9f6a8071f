// The words of a WriteBlock: every cause worded in every form, each form
// telling the causes apart, the screens' form short enough for their line,
// and the forms that no screen or program test reaches pinned as they are
// said.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "store/write_block_words.h"

namespace kivo::store {
namespace {

// These tests run every listed cause through the three wordings and check that the causes stay
// distinct, that the file name appears where it belongs, and that the screen form fits its line. A
// last table pins exact texts. The list leaves out None because it is worded like DiskError in the
// Named form, which would break the check that no two causes share words.
constexpr WriteBlock kCauses[] = {
    WriteBlock::Folder,
    WriteBlock::NotAFile,
    WriteBlock::LinkLoop,
    WriteBlock::FileUnreadable,
    WriteBlock::FileReadOnly,
    WriteBlock::FolderReadOnly,
    WriteBlock::FileSystemReadOnly,
    WriteBlock::DiskFull,
    WriteBlock::DiskError,
};
constexpr BlockWording kWordings[] = {BlockWording::Screen, BlockWording::Named, BlockWording::Unnamed};

// The start-up screens put the cause at column 11 and end it with the wait.
constexpr std::size_t kScreenWidth = 70;
// These 13 characters count towards the 70, so the sentence itself may take at most 57.
constexpr const char* kEnterWait = " Hit [ENTER]!";

TEST(WriteBlockWords, EveryFormTellsEveryCauseApartAndNamesTheFileWhereItShould) {
  for (const BlockWording wording : kWordings) {
    // The set starts empty for each wording, so two forms may share words but two causes within
    // one form may not.
    std::set<std::string> said;
    for (const WriteBlock block : kCauses) {
      const std::string words = write_block_words(block, wording, "KIVOPH.DAT");
      EXPECT_TRUE(said.insert(words).second) << words;
      // A leftover {file} would mean the placeholder was never replaced by the name.
      EXPECT_EQ(words.find("{file}"), std::string::npos) << words;
      const bool named = words.find("KIVOPH.DAT") != std::string::npos;
      EXPECT_EQ(named, wording != BlockWording::Unnamed) << words;
      // The words carry no full stop, since they are also used inside longer text;
      // write_block_sentence is the form that ends with one.
      EXPECT_NE(words.back(), '.') << words;
    }
  }
}

TEST(WriteBlockWords, TheScreensSentenceFitsItsLineWithTheLongerFileName) {
  for (const WriteBlock block : kCauses) {
    // The longer name decides the fit. The pipe sentence pinned below is 55 characters with
    // KIVO.DAT, so 57 with KIVOPH.DAT, and the wait brings it to exactly 70.
    for (const char* file : {"KIVO.DAT", "KIVOPH.DAT"}) {
      const std::string line = write_block_sentence(block, BlockWording::Screen, file) + kEnterWait;
      EXPECT_LE(line.size(), kScreenWidth) << line;
    }
  }
}

TEST(WriteBlockWords, SayEachFormAsItsPlaceSaysIt) {
  // The sentence flag picks the function under test: true for write_block_sentence, false for
  // write_block_words, so the expected text has its full stop only where the flag is true.
  const struct {
    WriteBlock block;
    BlockWording wording;
    bool sentence;
    const char* words;
  } cases[] = {
      {WriteBlock::NotAFile, BlockWording::Screen, true,
       "KIVO.DAT is a pipe or device, not a file: move it away."},
      {WriteBlock::FolderReadOnly, BlockWording::Screen, true,
       "The folder of KIVO.DAT is read-only: make it writable."},
      {WriteBlock::DiskError, BlockWording::Screen, true, "KIVO.DAT can't be updated: the disk fails."},
      {WriteBlock::NotAFile, BlockWording::Named, false,
       "KIVO.DAT is a pipe or a device, not a file: move it away"},
      {WriteBlock::FileUnreadable, BlockWording::Named, false,
       "KIVO.DAT cannot be read: make the file readable"},
      {WriteBlock::FolderReadOnly, BlockWording::Named, false,
       "the folder of KIVO.DAT is read-only: make it writable"},
      {WriteBlock::DiskError, BlockWording::Named, true, "KIVO.DAT cannot be written: the disk fails."},
      {WriteBlock::None, BlockWording::Named, true, "KIVO.DAT cannot be written: the disk fails."},
      {WriteBlock::Folder, BlockWording::Unnamed, false, "a folder stands under its name: move it away"},
      {WriteBlock::LinkLoop, BlockWording::Unnamed, false,
       "a symbolic link that leads round in a loop stands under its name"},
      {WriteBlock::FileUnreadable, BlockWording::Unnamed, false, "the file cannot be read: make it readable"},
      {WriteBlock::DiskFull, BlockWording::Unnamed, false,
       "the disk of the data folder is full: make room on it"},
      {WriteBlock::None, BlockWording::Unnamed, false, "the disk fails"},
  };
  for (const auto& one : cases) {
    const std::string said = one.sentence ? write_block_sentence(one.block, one.wording, "KIVO.DAT")
                                          : write_block_words(one.block, one.wording, "KIVO.DAT");
    EXPECT_EQ(said, one.words);
  }
}

}  // namespace
}  // namespace kivo::store
