// The words of a WriteBlock; see write_block_words.h.
#include "store/write_block_words.h"

#include <cctype>

namespace kivo::store {

namespace {

// One row a cause; "{file}" stands for the data file's name. A screen's
// words left empty are the named words: the screens say it as the tools do.
struct CauseWords {
  WriteBlock block;
  const char* named;
  const char* screen;
  const char* unnamed;
};

constexpr CauseWords kWords[] = {
    {WriteBlock::Folder, "{file} is a folder, not a file: move it away", "",
     "a folder stands under its name: move it away"},
    {WriteBlock::NotAFile, "{file} is a pipe or a device, not a file: move it away",
     "{file} is a pipe or device, not a file: move it away",
     "a pipe or a device stands under its name: move it away"},
    {WriteBlock::LinkLoop, "{file} is a symbolic link that leads round in a loop: make it lead to the file",
     "{file} is a link that loops: point it at the file",
     "a symbolic link that leads round in a loop stands under its name"},
    {WriteBlock::FileUnreadable, "{file} cannot be read: make the file readable",
     "{file} can't be read: make the file readable", "the file cannot be read: make it readable"},
    {WriteBlock::FileReadOnly, "{file} is read-only: make the file writable", "",
     "the file is read-only: make it writable"},
    {WriteBlock::FolderReadOnly, "the folder of {file} is read-only: make it writable", "",
     "the data folder is read-only: make it writable"},
    {WriteBlock::FileSystemReadOnly, "the disk of {file} is mounted read-only", "",
     "the disk of the data folder is mounted read-only"},
    {WriteBlock::DiskFull, "the disk of {file} is full: make room on it", "",
     "the disk of the data folder is full: make room on it"},
    {WriteBlock::DiskError, "{file} cannot be written: the disk fails",
     "{file} can't be updated: the disk fails", "the disk fails"},
};

const CauseWords& row_of(WriteBlock block) {
  if (block == WriteBlock::None) block = WriteBlock::DiskError;
  for (const CauseWords& row : kWords) {
    if (row.block == block) return row;
  }
  return row_of(WriteBlock::DiskError);
}

}  // namespace

std::string write_block_words(WriteBlock block, BlockWording wording, std::string_view file) {
  const CauseWords& row = row_of(block);
  std::string words;
  switch (wording) {
    case BlockWording::Screen: words = *row.screen != '\0' ? row.screen : row.named; break;
    case BlockWording::Named: words = row.named; break;
    case BlockWording::Unnamed: words = row.unnamed; break;
  }
  static constexpr std::string_view kFile = "{file}";
  if (const std::size_t at = words.find(kFile); at != std::string::npos)
    words.replace(at, kFile.size(), file);
  return words;
}

std::string write_block_sentence(WriteBlock block, BlockWording wording, std::string_view file) {
  std::string words = write_block_words(block, wording, file);
  words.front() = static_cast<char>(std::toupper(static_cast<unsigned char>(words.front())));
  return words + ".";
}

}  // namespace kivo::store
