// Line files: records round trip through lines unchanged, plain records are
// written exactly as text, foreign line ends and long lines are read, and a
// writer that fails or is abandoned leaves no file under the target's name.
#include "store/line_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/files.h"

namespace kivo::store {
namespace {

using kivo::testing::list_dir;
using kivo::testing::read_bytes;
using kivo::testing::SmallTmpfs;
using kivo::testing::TempDir;
using kivo::testing::write_bytes;

// Most tests here use this record length: "ABCDEFGHIJKL" fills it exactly, and "THIRTEEN CHAR" is
// one character too long for it.
constexpr std::size_t kLength = 12;

// Gives the form in which a reader returns a record, filled with spaces to its full length: "AB"
// becomes "AB" and ten spaces. Text longer than the length would be cut without notice, so
// expected values must fit.
std::string padded(std::string text, std::size_t length = kLength) {
  text.resize(length, ' ');
  return text;
}

// The first failure is what the caller gets: later records are skipped and the commit is not
// tried. The writer then goes out of scope uncommitted, which leaves the target as it was.
FileStatus write_file(const std::string& path, const std::vector<std::string>& records,
                      std::size_t length = kLength) {
  LineFileWriter writer(path, length);
  FileStatus status = writer.open();
  for (const std::string& record : records) {
    if (status.ok()) status = writer.write(record);
  }
  return status.ok() ? writer.commit() : status;
}

// The two lists run in parallel, except that a read that fails adds a status without a record.
// After a failed open both are empty.
struct ReadResult {
  std::vector<std::string> records;
  std::vector<FileStatus> statuses;
};

ReadResult read_file(const std::string& path, std::size_t length = kLength) {
  ReadResult result;
  LineFileReader reader(path, length);
  if (!reader.open().ok()) return result;
  // Only the end of the file ends the loop here. Another failure enters the body, so that its
  // status is recorded before the loop is left. The cause is looked at only when the read is not
  // ok.
  for (auto line = reader.read(); line.ok() || !line.cause().at_end(); line = reader.read()) {
    if (!line.ok()) {
      result.statuses.push_back(line.cause());
      break;
    }
    result.records.push_back(line->record);
    // A cut line still yields a record; the flag is turned into a status so that tests can compare
    // both in one list.
    result.statuses.push_back(line->cut ? status::kBadRecord : status::kOk);
  }
  return result;
}

TEST(LineFileTest, RecordsReadBackAsWritten) {
  struct Case {
    const char* id;
    std::string record;
  };
  // The control bytes are the ones that could break a line apart or be taken for an escape. A
  // record holding \x10J must be written as \x10PJ, or it would read back as a line feed. The case
  // with a zero byte gives its length, since a plain literal would end at the zero.
  const std::vector<Case> cases = {
      {"plain", "HELLO"},
      {"trailing spaces", "AB   "},
      {"empty", ""},
      {"all spaces", std::string(kLength, ' ')},
      {"leading spaces", "   X"},
      {"full width", "ABCDEFGHIJKL"},
      {"line feed inside", "A\nB"},
      {"carriage return inside", "A\rB"},
      {"carriage return last", "AB\r"},
      {"line feed only", "\n"},
      {"escape byte", "\x10P\x10"},
      {"escape byte before J", "\x10J"},
      {"zero and high bytes", std::string("\0\x80\xff\x1a", 4)},
      {"carriage return, line feed", "X\r\n"},
  };
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string path = dir.file("A-KIVO93Q.02");
  std::vector<std::string> records;
  for (const Case& one : cases) records.push_back(one.record);
  ASSERT_EQ(write_file(path, records), status::kOk);

  const ReadResult got = read_file(path);
  // Stops the test on a short read, because the loop below indexes the results by case.
  ASSERT_EQ(got.records.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].id);
    EXPECT_EQ(got.statuses[i], status::kOk);
    EXPECT_EQ(got.records[i], padded(cases[i].record));
  }
}

TEST(LineFileTest, WritesPlainRecordsAsTheyStandWithoutTrailingSpaces) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string marker = dir.file("KIVONAME");
  // The 1288-character record shrinks to 13 bytes on disk: its 12 characters of text and the line
  // feed.
  ASSERT_EQ(write_file(marker, {padded("JUST DELETED", 1288)}, 1288), status::kOk);
  EXPECT_EQ(read_bytes(marker), "JUST DELETED\n");

  const std::string path = dir.file("plain");
  ASSERT_EQ(write_file(path, {"  ONE  ", "", "\x82t\xe9", "A\nB\rC\x10"}), status::kOk);
  // Leading spaces stay and trailing ones go, an empty record is a bare line feed, and high bytes
  // pass unchanged. Inside a record a line feed becomes \x10J, a carriage return \x10M and \x10
  // itself \x10P, so a raw line feed only ever ends a record.
  EXPECT_EQ(read_bytes(path), "  ONE\n\n\x82t\xe9\nA\x10JB\x10MC\x10P\n");
}

TEST(LineFileTest, ReadsForeignLineEndsLongLinesAndAMissingLastLineEnd) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string path = dir.file("foreign");
  // Four lines, one rule each: the carriage return before a line feed is dropped, 20 characters
  // are cut to 12 and reported, \x10Q is no known escape and stays as two bytes, and the last line
  // counts without its line feed.
  write_bytes(path, "DOS LINE\r\n" + std::string(20, 'L') + "\nRAW \x10Q\nLAST");
  const ReadResult got = read_file(path);
  EXPECT_EQ(got.records, (std::vector<std::string>{padded("DOS LINE"), std::string(kLength, 'L'),
                                                   padded("RAW \x10Q"), padded("LAST")}));
  EXPECT_EQ(got.statuses,
            (std::vector<FileStatus>{status::kOk, status::kBadRecord, status::kOk, status::kOk}));

  // An empty file opens normally and is at its end on the first read; it does not hold one empty
  // record.
  const std::string empty = dir.file("empty");
  write_bytes(empty, "");
  LineFileReader reader(empty, kLength);
  ASSERT_EQ(reader.open(), status::kOk);
  const auto line = reader.read();
  ASSERT_FALSE(line.ok());
  EXPECT_EQ(line.cause(), status::kAtEnd);
}

// The file is read in pieces: lines that straddle them, and a line longer
// than a piece, come out whole (the long one cut to a record).
TEST(LineFileTest, ReadsLinesAcrossThePiecesOfTheFile) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string path = dir.file("long");
  std::string bytes;
  std::vector<std::string> expected;
  for (int i = 0; i < 30000; ++i) {
    std::string line = "R" + std::to_string(i) + (i % 7 == 0 ? "\x10J" : "");
    bytes += line + "\n";
    expected.push_back(padded(i % 7 == 0 ? "R" + std::to_string(i) + "\n" : line));
  }
  // END after the long line shows that the reader skips the rest of a cut line up to its line
  // feed, instead of returning it as further records.
  bytes += std::string(300000, 'L') + "\nEND\n";
  expected.push_back(std::string(kLength, 'L'));
  expected.push_back(padded("END"));
  write_bytes(path, bytes);
  const ReadResult got = read_file(path);
  EXPECT_EQ(got.records, expected);
  ASSERT_EQ(got.statuses.size(), expected.size());
  EXPECT_EQ(got.statuses[expected.size() - 2], status::kBadRecord);
  // Of the 30002 records only the long line may be reported, so 30001 must be ok.
  EXPECT_EQ(std::count(got.statuses.begin(), got.statuses.end(), status::kOk),
            static_cast<std::ptrdiff_t>(expected.size() - 1));
}

TEST(LineFileTest, OpenFailsForWhatCannotBeReadOrWritten) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  write_bytes(dir.file("plain-file"), "x\n");
  ASSERT_EQ(::mkdir(dir.file("a-directory").c_str(), 0755), 0);
  const auto names_before = list_dir(dir.path());

  for (const char* name : {"missing", "a-directory"}) {
    SCOPED_TRACE(name);
    LineFileReader reader(dir.file(name), kLength);
    EXPECT_EQ(reader.open().cls(), '3');
    // A failed open leaves the reader unopened: the open itself reports class 3, a read after it
    // class 4. The writer below keeps to the same split.
    const auto line = reader.read();
    ASSERT_FALSE(line.ok());
    EXPECT_EQ(line.cause().cls(), '4');
  }
  // The first path lacks its folder; the second uses a regular file as one.
  for (const char* name : {"no-such-dir/KIVONAME", "plain-file/KIVONAME"}) {
    SCOPED_TRACE(name);
    LineFileWriter writer(dir.file(name), kLength);
    EXPECT_EQ(writer.open().cls(), '3');
    EXPECT_EQ(writer.write("X").cls(), '4');
    EXPECT_EQ(writer.commit().cls(), '4');
  }
  EXPECT_EQ(list_dir(dir.path()), names_before);
}

TEST(LineFileTest, TargetAppearsOnlyOnCommit) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string path = dir.file("BACKUP");
  write_bytes(path, "OLD\n");
  {
    LineFileWriter writer(path, kLength);
    ASSERT_EQ(writer.open(), status::kOk);
    ASSERT_EQ(writer.write("NEW"), status::kOk);
    // A record of 13 characters is refused, not cut to 12.
    EXPECT_EQ(writer.write("THIRTEEN CHAR").cls(), '4');
    EXPECT_EQ(list_dir(dir.path()).size(), 2u) << "a temporary file beside the target";
    EXPECT_EQ(read_bytes(path), "OLD\n");
    writer.abandon();
    EXPECT_EQ(list_dir(dir.path()), std::set<std::string>{"BACKUP"});
    EXPECT_EQ(read_bytes(path), "OLD\n");
  }
  {
    LineFileWriter writer(path, kLength);
    ASSERT_EQ(writer.open(), status::kOk);
    ASSERT_EQ(writer.write("DROPPED"), status::kOk);
  }
  EXPECT_EQ(list_dir(dir.path()), std::set<std::string>{"BACKUP"}) << "the destructor abandons";
  EXPECT_EQ(read_bytes(path), "OLD\n");

  LineFileWriter writer(path, kLength);
  ASSERT_EQ(writer.open(), status::kOk);
  ASSERT_EQ(writer.write("NEW"), status::kOk);
  ASSERT_EQ(writer.commit(), status::kOk);
  EXPECT_EQ(writer.commit().cls(), '4') << "nothing left to commit";
  EXPECT_EQ(list_dir(dir.path()), std::set<std::string>{"BACKUP"});
  EXPECT_EQ(read_bytes(path), "NEW\n");
}

TEST(LineFileTest, FailedCommitLeavesNothing) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string floppy = dir.file("floppy");
  ASSERT_EQ(::mkdir(floppy.c_str(), 0755), 0);
  // The temporary file stands beside its target, so removing the folder takes it away too and the
  // commit has nothing to put in place.
  LineFileWriter writer(floppy + "/KIVO93Q.02", kLength);
  ASSERT_EQ(writer.open(), status::kOk);
  ASSERT_EQ(writer.write("RECORD"), status::kOk);
  // The disk is taken out before the commit.
  kivo::testing::fs::remove_all(floppy);
  EXPECT_EQ(writer.commit().cls(), '3');
  // The failed commit must not have made the folder again either.
  EXPECT_TRUE(list_dir(dir.path()).empty());
}

TEST(LineFileTest, FullDiskFailsTheCommitAndKeepsTheOlderFile) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  // The records below come to 128900 bytes with their line feeds, about twice what fits. They hold
  // no spaces, so trimming cannot make them smaller.
  SmallTmpfs small(dir, 64 * kivo::testing::kKiB);
  if (!small.ok()) GTEST_SKIP() << "cannot mount a small tmpfs here";
  const std::string path = small.file("KIVO93Q.02");
  write_bytes(path, "AN OLDER BACKUP\n");
  LineFileWriter writer(path, 1288);
  ASSERT_EQ(writer.open(), status::kOk);
  // More than the disk holds; the writer may report it at a write or only
  // at the commit.
  for (int i = 0; i < 100; ++i) writer.write(std::string(1288, 'F'));
  // The results of the writes are ignored above, so the commit has to fail even if the disk filled
  // up during an earlier write.
  EXPECT_EQ(writer.commit().cls(), '3');
  EXPECT_EQ(list_dir(small.path()), std::set<std::string>{"KIVO93Q.02"}) << "no temporary file left";
  EXPECT_EQ(read_bytes(path), "AN OLDER BACKUP\n") << "the older backup is kept whole";
}

}  // namespace
}  // namespace kivo::store
