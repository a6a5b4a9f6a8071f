// Keyed record files: random operation sequences checked against an
// in-memory map, files refused at open and left as they were, modes and
// record lengths, creation, and running out of disk space.
#include "store/keyed_file.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "store/pending_change.h"
#include "store/write_access.h"
#include "tests/support/files.h"

namespace kivo::store {
namespace {

using kivo::testing::list_dir;
using kivo::testing::read_bytes;
using kivo::testing::SmallTmpfs;
using kivo::testing::TempDir;
using kivo::testing::write_bytes;

constexpr std::size_t kRecordLength = 12;
constexpr std::size_t kKeyLength = 3;
// The page size of our files.
constexpr std::size_t kPage = 8192;

std::string padded(std::string text, std::size_t length) {
  text.resize(length, ' ');
  return text;
}

// The next record into `record`, as the model reads it: the status of the
// read, and the record when there is one.
FileStatus read_into(KeyedFile& file, std::string& record) {
  base::Result<std::string, FileStatus> read = file.read_next();
  if (!read.ok()) return read.cause();
  record = std::move(read).value();
  return status::kOk;
}

// What the file should do, held in a map whose string order is unsigned
// byte order, like the file's.
class Model {
 public:
  void reopen() { position_ = {Kind::AtOrAfter, ""}; }

  FileStatus start(const std::string& key, bool equal) {
    const auto it = records_.lower_bound(key);
    if (it == records_.end() || (equal && it->first != key)) {
      position_.kind = Kind::Nowhere;
      return status::kNotFound;
    }
    position_ = {Kind::AtOrAfter, it->first};
    return status::kOk;
  }
  FileStatus read_next(std::string& record) {
    if (position_.kind == Kind::Nowhere) return status::kAtEnd;
    const auto it = position_.kind == Kind::After ? records_.upper_bound(position_.key)
                                                  : records_.lower_bound(position_.key);
    if (it == records_.end()) return status::kAtEnd;
    record = it->first + it->second;
    position_ = {Kind::After, it->first};
    return status::kOk;
  }
  FileStatus write(const std::string& record) {
    return records_.emplace(key_of(record), record.substr(kKeyLength)).second ? status::kOk
                                                                              : status::kDuplicate;
  }
  FileStatus rewrite(const std::string& record) {
    const auto it = records_.find(key_of(record));
    if (it == records_.end()) return status::kNotFound;
    it->second = record.substr(kKeyLength);
    return status::kOk;
  }
  FileStatus remove(const std::string& key) {
    return records_.erase(key) > 0 ? status::kOk : status::kNotFound;
  }
  std::vector<std::string> all() const {
    std::vector<std::string> out;
    for (const auto& [key, rest] : records_) out.push_back(key + rest);
    return out;
  }

 private:
  enum class Kind { AtOrAfter, After, Nowhere };
  struct Position {
    Kind kind;
    std::string key;
  };
  static std::string key_of(const std::string& record) { return record.substr(0, kKeyLength); }

  std::map<std::string, std::string> records_;
  Position position_{Kind::AtOrAfter, ""};
};

std::vector<std::string> read_all(KeyedFile& file) {
  std::vector<std::string> out;
  std::string record;
  if (file.start_not_less(std::string(file.key_length(), '\0')).cls() != '0') return out;
  while (read_into(file, record).ok()) out.push_back(record);
  return out;
}

// Every test works in a folder of its own; `fresh` makes an empty file of
// ours there and opens it for update, closed before the folder goes.
class KeyedFileTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.ok()); }

  KeyedFile& fresh(const std::string& path, std::size_t record_length = kRecordLength,
                   std::size_t key_length = kKeyLength) {
    EXPECT_EQ(KeyedFile::create_if_missing(path, record_length, key_length), status::kOk);
    files_.push_back(std::make_unique<KeyedFile>(path, record_length, key_length));
    EXPECT_EQ(files_.back()->open(OpenMode::Update), status::kOk);
    return *files_.back();
  }

  TempDir dir_;
  std::vector<std::unique_ptr<KeyedFile>> files_;
};

// A few thousand random operations on a small key space, so that duplicate
// writes, misses and reads across changed records all happen often; the
// file is closed and reopened now and then.
TEST_F(KeyedFileTest, FollowsAMapThroughRandomOperations) {
  // Spaces and bytes above 127 and a zero byte, so that padding and the
  // unsigned order matter.
  const std::string alphabet = std::string("A \x80\xff", 4) + std::string(1, '\0');
  for (const unsigned seed : {1u, 2u, 3u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const std::string path = dir_.file("random" + std::to_string(seed) + ".dat");
    ASSERT_EQ(KeyedFile::create_if_missing(path, kRecordLength, kKeyLength), status::kOk);
    KeyedFile file(path, kRecordLength, kKeyLength);
    ASSERT_EQ(file.open(OpenMode::Update), status::kOk);
    Model model;
    std::mt19937 random(seed);
    auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    auto random_text = [&](std::size_t length) {
      std::string text;
      for (std::size_t i = 0; i < length; ++i) text.push_back(alphabet[pick(alphabet.size())]);
      return text;
    };
    auto random_record = [&] {
      // Now and then shorter than a record, to be padded.
      const std::size_t length = pick(4) == 0 ? kKeyLength + pick(kRecordLength - kKeyLength) : kRecordLength;
      return random_text(length);
    };
    for (int op = 0; op < 3000; ++op) {
      SCOPED_TRACE("operation " + std::to_string(op));
      const std::size_t what = pick(100);
      if (what < 25) {
        const std::string record = random_record();
        ASSERT_EQ(file.write(record), model.write(padded(record, kRecordLength)));
      } else if (what < 35) {
        const std::string record = random_record();
        ASSERT_EQ(file.rewrite(record), model.rewrite(padded(record, kRecordLength)));
      } else if (what < 45) {
        const std::string key = random_text(kKeyLength);
        ASSERT_EQ(file.remove(key), model.remove(key));
      } else if (what < 65) {
        // Keys shorter than the key length are padded with spaces.
        const std::string key = random_text(1 + pick(kKeyLength));
        const bool equal = what < 55;
        ASSERT_EQ(equal ? file.start_equal(key) : file.start_not_less(key),
                  model.start(padded(key, kKeyLength), equal));
      } else if (what < 97) {
        std::string got;
        std::string expected;
        const FileStatus status = read_into(file, got);
        ASSERT_EQ(status, model.read_next(expected));
        if (status.ok()) {
          ASSERT_EQ(got, expected);
        }
      } else {
        ASSERT_EQ(file.close(), status::kOk);
        ASSERT_EQ(file.open(OpenMode::Update), status::kOk);
        model.reopen();
      }
    }
    EXPECT_EQ(read_all(file), model.all());
    ASSERT_EQ(file.close(), status::kOk);
    KeyedFile again(path, kRecordLength, kKeyLength);
    ASSERT_EQ(again.open(OpenMode::Input), status::kOk);
    EXPECT_EQ(read_all(again), model.all());
  }
}

TEST_F(KeyedFileTest, OrdersKeysAsUnsignedBytesAndReadsFromTheFirstAfterOpen) {
  const std::string path = dir_.file("order.dat");
  KeyedFile file(path, 4, 1);
  ASSERT_EQ(file.open(OpenMode::Output), status::kOk);
  for (const char* record : {"\xff"
                             "end",
                             "a"
                             "low",
                             "\x80"
                             "cp4",
                             " "
                             "spc",
                             "Z"
                             "upp",
                             "\xe9"
                             "e-a"}) {
    ASSERT_EQ(file.write(record), status::kOk) << record;
  }
  ASSERT_EQ(file.close(), status::kOk);
  ASSERT_EQ(file.open(OpenMode::Input), status::kOk);
  std::vector<std::string> order;
  std::string record;
  while (read_into(file, record).ok()) order.push_back(record);
  // Octal escapes, since a hex escape would swallow the letters after it.
  EXPECT_EQ(order, (std::vector<std::string>{" spc", "Zupp", "alow", "\200cp4", "\351e-a", "\377end"}));
  EXPECT_EQ(read_into(file, record), status::kAtEnd);
  EXPECT_EQ(read_into(file, record), status::kAtEnd);
}

// After a start or a read the position stays a key: records written or
// deleted around it are seen or skipped as key order says.
TEST_F(KeyedFileTest, PositionSurvivesChangesAroundIt) {
  KeyedFile file(dir_.file("position.dat"), 2, 1);
  ASSERT_EQ(file.open(OpenMode::Output), status::kOk);
  for (const char* record : {"A1", "C1", "E1"}) ASSERT_EQ(file.write(record), status::kOk);
  ASSERT_EQ(file.close(), status::kOk);
  ASSERT_EQ(file.open(OpenMode::Update), status::kOk);

  std::string record;
  ASSERT_EQ(file.start_not_less("B"), status::kOk);
  ASSERT_EQ(file.remove("C"), status::kOk);  // the record the start found
  ASSERT_EQ(read_into(file, record), status::kOk);
  EXPECT_EQ(record, "E1");
  ASSERT_EQ(file.write("D1"), status::kOk);  // behind the position now
  ASSERT_EQ(file.write("F1"), status::kOk);
  ASSERT_EQ(file.rewrite("E2"), status::kOk);
  ASSERT_EQ(read_into(file, record), status::kOk);
  EXPECT_EQ(record, "F1");
  EXPECT_EQ(read_into(file, record), status::kAtEnd);

  EXPECT_EQ(file.start_equal("B"), status::kNotFound);
  EXPECT_EQ(read_into(file, record), status::kAtEnd) << "nothing to read after a failed start";
  EXPECT_EQ(file.start_not_less("G"), status::kNotFound);
  EXPECT_EQ(file.start_equal("E"), status::kOk);
  ASSERT_EQ(read_into(file, record), status::kOk);
  EXPECT_EQ(record, "E2");
}

// What each state of a file refuses (status class '4') and allows: a file
// never opened and one closed refuse everything, output mode refuses every
// read and change but writes, input mode every change. Nothing a refusal
// did shows: the record read back is the one output wrote, and a refused
// read leaves the caller's record as it was.
TEST_F(KeyedFileTest, EachStateRefusesWhatItCannotDo) {
  const std::string path = dir_.file("modes.dat");
  KeyedFile never(path, 4, 1);
  KeyedFile closed(path, 4, 1);
  KeyedFile output(path, 4, 1);
  KeyedFile input(path, 4, 1);
  const char kRefused = '4';
  const char kDone = '0';
  struct Row {
    const char* id;
    KeyedFile* file;
    // Brings the file to its state; runs once, in the order of the rows.
    std::function<void()> reach;
    char start, read, write, rewrite, remove, close;
  };
  const Row rows[] = {
      {"never opened", &never, [] {}, kRefused, kRefused, kRefused, kRefused, kRefused, kRefused},
      {"closed", &closed,
       [&] {
         ASSERT_EQ(KeyedFile::create_if_missing(path, 4, 1), status::kOk);
         ASSERT_EQ(closed.open(OpenMode::Update), status::kOk);
         ASSERT_EQ(closed.write("Aold"), status::kOk);
         ASSERT_EQ(closed.close(), status::kOk);
       },
       kRefused, kRefused, kRefused, kRefused, kRefused, kRefused},
      {"open for output", &output,
       [&] {
         ASSERT_EQ(output.open(OpenMode::Output), status::kOk);
         EXPECT_EQ(output.open(OpenMode::Output).cls(), '4') << "already open";
       },
       kRefused, kRefused, kDone, kRefused, kRefused, kDone},
      {"open for input", &input, [&] { ASSERT_EQ(input.open(OpenMode::Input), status::kOk); }, kDone, kDone,
       kRefused, kRefused, kRefused, kDone},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.id);
    row.reach();
    KeyedFile& file = *row.file;
    std::string record = "unchanged";
    // Output writes the one record input reads back.
    EXPECT_EQ(file.write("Aabc").cls(), row.write);
    EXPECT_EQ(file.rewrite("Axyz").cls(), row.rewrite);
    EXPECT_EQ(file.remove("A").cls(), row.remove);
    EXPECT_EQ(file.start_not_less("A").cls(), row.start);
    EXPECT_EQ(file.start_equal("A").cls(), row.start);
    EXPECT_EQ(read_into(file, record).cls(), row.read);
    if (row.read == kRefused) {
      EXPECT_EQ(record, "unchanged");
    } else {
      EXPECT_EQ(record, "Aabc") << "the record written in output mode, and nothing the refusals did";
      EXPECT_EQ(read_into(file, record), status::kAtEnd);
    }
    EXPECT_EQ(file.is_open(), row.close == kDone);
    EXPECT_EQ(file.close().cls(), row.close);
  }
}

TEST_F(KeyedFileTest, PadsShortRecordsAndRefusesLongOnes) {
  KeyedFile file(dir_.file("lengths.dat"), 6, 2);
  ASSERT_EQ(file.open(OpenMode::Output), status::kOk);
  ASSERT_EQ(file.close(), status::kOk);
  ASSERT_EQ(file.open(OpenMode::Update), status::kOk);
  EXPECT_EQ(file.write("K1ab"), status::kOk);
  EXPECT_EQ(file.write("K"), status::kOk) << "a key shorter than the key length is padded too";
  EXPECT_EQ(file.write("K2abcde").cls(), '4');
  EXPECT_EQ(file.rewrite("K1abcde").cls(), '4');
  std::string record;
  ASSERT_EQ(file.start_equal("K1"), status::kOk);
  ASSERT_EQ(read_into(file, record), status::kOk);
  EXPECT_EQ(record, "K1ab  ");
  EXPECT_EQ(file.rewrite("K1x"), status::kOk);
  ASSERT_EQ(file.start_equal("K1"), status::kOk);
  ASSERT_EQ(read_into(file, record), status::kOk);
  EXPECT_EQ(record, "K1x   ");
  ASSERT_EQ(file.start_equal("K"), status::kOk);
  ASSERT_EQ(read_into(file, record), status::kOk);
  EXPECT_EQ(record, "K     ");
  EXPECT_EQ(file.start_equal("K2"), status::kNotFound) << "the long record was not written";
  EXPECT_EQ(file.remove("K1whole record"), status::kOk) << "the key is taken from a whole record";
  EXPECT_EQ(file.start_equal("K1"), status::kNotFound);
}

// Every file refused at open is left exactly as it was, and nothing is
// created beside it.
TEST_F(KeyedFileTest, RefusesFilesThatAreMissingForeignOrDamagedAndLeavesThemAlone) {
  struct Case {
    const char* id;
    std::function<void(const std::string& path)> make;
  };
  auto ours_with_records = [](const std::string& path, std::size_t record_length, std::size_t key_length) {
    KeyedFile file(path, record_length, key_length);
    ASSERT_EQ(file.open(OpenMode::Output), status::kOk);
    for (int i = 0; i < 40; ++i) {
      std::string key = std::to_string(i);
      key.insert(0, key_length - key.size(), '0');
      ASSERT_EQ(file.write(key + std::string(record_length - key_length, 'x')), status::kOk);
    }
  };
  auto overwrite = [](const std::string& path, std::size_t offset, const std::string& bytes) {
    std::string all = *read_bytes(path);
    all.replace(offset, bytes.size(), bytes);
    write_bytes(path, all);
  };
  const std::vector<Case> cases = {
      {"missing", [](const std::string&) {}},
      {"zero-length", [](const std::string& path) { write_bytes(path, ""); }},
      {"text", [](const std::string& path) { write_bytes(path, "JUST DELETED\n"); }},
      {"directory", [](const std::string& path) { ::mkdir(path.c_str(), 0755); }},
      {"other record length", [&](const std::string& path) { ours_with_records(path, 3000, 6); }},
      {"other key length", [&](const std::string& path) { ours_with_records(path, 3846, 5); }},
      {"another program's database",
       [&](const std::string& path) {
         ours_with_records(path, 3846, 6);
         overwrite(path, 68, "ABCD");  // the application id in the header
       }},
      {"cut short",
       [&](const std::string& path) {
         ours_with_records(path, 3846, 6);
         write_bytes(path, read_bytes(path)->substr(0, kPage * 6));
       }},
  };
  int row = 0;
  for (const Case& one : cases) {
    for (const OpenMode mode : {OpenMode::Input, OpenMode::Update}) {
      SCOPED_TRACE(std::string(one.id) + (mode == OpenMode::Input ? ", input" : ", update"));
      // A folder of its own for each row.
      const std::string folder = dir_.file("row" + std::to_string(++row));
      ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
      const std::string path = folder + "/KIVO.DAT";
      one.make(path);
      const auto names_before = list_dir(folder);
      const auto bytes_before = read_bytes(path);

      KeyedFile file(path, 3846, 6);
      const FileStatus status = file.open(mode);
      EXPECT_TRUE(status.cls() == '3' || status.cls() == '9') << status.str();
      EXPECT_FALSE(file.is_open());
      std::string record;
      EXPECT_EQ(read_into(file, record).cls(), '4');
      EXPECT_EQ(list_dir(folder), names_before);
      EXPECT_TRUE(read_bytes(path) == bytes_before) << "the file was changed";
    }
  }
}

// The damaged file's status differs from the foreign file's, so a caller
// can tell a repair job from a wrong name.
TEST_F(KeyedFileTest, TellsDamagedFromForeignAndMissing) {
  const std::string path = dir_.file("damaged.dat");
  {
    KeyedFile file(path, 3846, 6);
    ASSERT_EQ(file.open(OpenMode::Output), status::kOk);
    for (int i = 0; i < 40; ++i) {
      ASSERT_EQ(file.write(std::to_string(100000 + i) + std::string(3840, 'y')), status::kOk);
    }
  }
  std::string all = *read_bytes(path);
  all.replace(kPage * 7, kPage, std::string(kPage, '\xa5'));
  write_bytes(path, all);
  // The open reads a few pages whatever the size; the damaged page is
  // found when a read reaches it.
  KeyedFile file(path, 3846, 6);
  ASSERT_EQ(file.open(OpenMode::Update), status::kOk);
  ASSERT_EQ(file.start_not_less("000000"), status::kOk);
  std::string record;
  FileStatus read;
  int records = 0;
  while ((read = read_into(file, record)).ok()) ++records;
  EXPECT_EQ(read, status::kDamaged);
  EXPECT_LT(records, 40);
  KeyedFile missing(dir_.file("missing.dat"), 3846, 6);
  EXPECT_EQ(missing.open(OpenMode::Update), status::kNoSuchFile);
  KeyedFile other(path, 90, 15);
  EXPECT_EQ(other.open(OpenMode::Input), status::kWrongFile);
}

// Update must fail at open, not at the first write, when the file or its
// directory cannot be written; input still works.
TEST_F(KeyedFileTest, RefusesUpdateOfAFileThatCannotBeWritten) {
  struct Case {
    const char* id;
    mode_t dir_mode;
    mode_t file_mode;
  };
  for (const Case& one : {Case{"read-only file", 0777, 0444}, Case{"read-only directory", 0555, 0666}}) {
    SCOPED_TRACE(one.id);
    ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
    const std::string data_dir = dir_.file(std::string("data, ") + one.id);
    const std::string path = data_dir + "/KIVO.DAT";
    ASSERT_EQ(::mkdir(data_dir.c_str(), 0755), 0);
    {
      KeyedFile file(path, 3846, 6);
      ASSERT_EQ(file.open(OpenMode::Output), status::kOk);
      ASSERT_EQ(file.write("900101" + std::string(3840, 'z')), status::kOk);
    }
    ASSERT_EQ(::chmod(path.c_str(), one.file_mode), 0);
    ASSERT_EQ(::chmod(data_dir.c_str(), one.dir_mode), 0);
    const auto names_before = list_dir(data_dir);
    const auto bytes_before = read_bytes(path);

    const auto update = kivo::testing::status_as_unprivileged(data_dir, [&] {
      KeyedFile file(path, 3846, 6);
      return file.open(OpenMode::Update);
    });
    if (!update) GTEST_SKIP() << "cannot run as an unprivileged user here";
    EXPECT_EQ(update->cls(), '3') << update->str();
    const auto input = kivo::testing::status_as_unprivileged(data_dir, [&] {
      KeyedFile file(path, 3846, 6);
      FileStatus status = file.open(OpenMode::Input);
      std::string record;
      if (status.ok()) status = read_into(file, record);
      return status;
    });
    ASSERT_TRUE(input.has_value());
    EXPECT_EQ(*input, status::kOk);
    EXPECT_EQ(list_dir(data_dir), names_before);
    EXPECT_TRUE(read_bytes(path) == bytes_before) << "the file was changed";
  }
}

TEST_F(KeyedFileTest, OutputEmptiesOrReplacesWhatIsThere) {
  const std::string ours = dir_.file("KIVONEW.DAT");
  const std::string text = dir_.file("TEXT.DAT");
  {
    KeyedFile file(ours, 4, 1);
    ASSERT_EQ(file.open(OpenMode::Output), status::kOk);
    ASSERT_EQ(file.write("Aold"), status::kOk);
  }
  write_bytes(text, "not a keyed file\n");
  for (const std::string& path : {ours, text}) {
    SCOPED_TRACE(path);
    KeyedFile file(path, 4, 1);
    ASSERT_EQ(file.open(OpenMode::Output), status::kOk);
    ASSERT_EQ(file.write("Bnew"), status::kOk);
    ASSERT_EQ(file.close(), status::kOk);
    ASSERT_EQ(file.open(OpenMode::Input), status::kOk);
    EXPECT_EQ(read_all(file), std::vector<std::string>{"Bnew"});
  }
  EXPECT_EQ(list_dir(dir_.path()), (std::set<std::string>{"KIVONEW.DAT", "TEXT.DAT"}));
  KeyedFile nowhere(dir_.file("no-such-dir/KIVONEW.DAT"), 4, 1);
  EXPECT_EQ(nowhere.open(OpenMode::Output).cls(), '3');
}

TEST_F(KeyedFileTest, CreateIfMissingMakesAnEmptyFileOnlyWhereNothingIs) {
  const std::string path = dir_.file("KIVOPH.DAT");
  ASSERT_EQ(KeyedFile::create_if_missing(path, 90, 15), status::kOk);
  EXPECT_EQ(list_dir(dir_.path()), std::set<std::string>{"KIVOPH.DAT"}) << "no temporary file left";
  {
    KeyedFile file(path, 90, 15);
    ASSERT_EQ(file.open(OpenMode::Update), status::kOk);
    std::string record;
    EXPECT_EQ(read_into(file, record), status::kAtEnd);
    ASSERT_EQ(file.write("JONESBOB JONES "), status::kOk);
  }
  const auto ours = read_bytes(path);
  EXPECT_EQ(KeyedFile::create_if_missing(path, 90, 15), status::kOk);
  EXPECT_TRUE(read_bytes(path) == ours) << "an existing file of ours is left alone";

  struct Case {
    const char* id;
    std::string bytes;
    std::size_t record_length;
  };
  for (const Case& one : {Case{"zero-length", "", 90}, Case{"text", "JUST DELETED\n", 90},
                          Case{"ours, other record length", *ours, 3846}}) {
    SCOPED_TRACE(one.id);
    const std::string other = dir_.file("OTHER.DAT");
    write_bytes(other, one.bytes);
    const FileStatus status = KeyedFile::create_if_missing(other, one.record_length, 15);
    EXPECT_TRUE(status.cls() == '3' || status.cls() == '9') << status.str();
    EXPECT_EQ(read_bytes(other), one.bytes);
  }
  EXPECT_EQ(KeyedFile::create_if_missing(dir_.file("no-such-dir/KIVO.DAT"), 3846, 6).cls(), '3');
}

// Only a zero-length file is replaced: `touch KIVO.DAT` leaves nothing to
// lose, while any other file that is not ours is left for the repair tools.
TEST_F(KeyedFileTest, CreateIfMissingOrEmptyReplacesOnlyAZeroLengthFile) {
  const std::string path = dir_.file("KIVO.DAT");
  const auto made = KeyedFile::create_if_missing_or_empty(path, 3846, 6);
  ASSERT_TRUE(made.ok());
  EXPECT_EQ(*made, KeyedFile::Creation::Made) << "a missing file is made, not replaced";
  const auto ours = read_bytes(path);

  struct Case {
    const char* id;
    std::optional<std::string> bytes;
    bool ok, replaced, untouched;
  };
  for (const Case& one : {Case{"zero-length", "", true, true, false}, Case{"ours", ours, true, false, true},
                          Case{"text", std::string("JUST DELETED\n"), false, false, true}}) {
    SCOPED_TRACE(one.id);
    write_bytes(path, *one.bytes);
    const auto again = KeyedFile::create_if_missing_or_empty(path, 3846, 6);
    EXPECT_EQ(again.ok(), one.ok);
    EXPECT_EQ(again.ok() && *again == KeyedFile::Creation::EmptyReplaced, one.replaced);
    EXPECT_EQ(read_bytes(path) == one.bytes, one.untouched);
    KeyedFile file(path, 3846, 6);
    EXPECT_EQ(file.open(OpenMode::Input).ok(), one.ok);
  }
  EXPECT_EQ(list_dir(dir_.path()), std::set<std::string>{"KIVO.DAT"}) << "no temporary file left";
}

// A change is on the disk when the call returns: a copy of the file and
// of its log taken while the file is still open holds it, as the disk
// would after a power cut. Once closed, the file holds every change alone.
TEST_F(KeyedFileTest, EachChangeIsCommittedWhenItReturns) {
  const std::string path = dir_.file("KIVO.DAT");
  const std::string copy = dir_.file("COPY.DAT");
  ASSERT_EQ(KeyedFile::create_if_missing(path, 3846, 6), status::kOk);
  const std::string day = "930705" + std::string(3840, 'A');
  const std::string changed = "930705" + std::string(3840, 'B');
  // What a power cut now would leave: the file and the log beside it.
  auto after_a_power_cut = [&] {
    std::vector<std::string> records;
    write_bytes(copy, *read_bytes(path));
    const auto log = read_bytes(path + "-wal");
    if (log) write_bytes(copy + "-wal", *log);
    {
      KeyedFile snapshot(copy, 3846, 6);
      EXPECT_EQ(snapshot.open(OpenMode::Update), status::kOk);
      records = read_all(snapshot);
    }
    EXPECT_EQ(list_dir(dir_.path()).count("COPY.DAT-wal"), 0u) << "the log was not played in";
    return records;
  };
  {
    KeyedFile file(path, 3846, 6);
    ASSERT_EQ(file.open(OpenMode::Update), status::kOk);
    ASSERT_EQ(file.write(day), status::kOk);
    EXPECT_EQ(after_a_power_cut(), std::vector<std::string>{day});
    ASSERT_EQ(file.rewrite(changed), status::kOk);
    EXPECT_EQ(after_a_power_cut(), std::vector<std::string>{changed});
    ASSERT_EQ(file.remove("930705"), status::kOk);
    EXPECT_TRUE(after_a_power_cut().empty());
    ASSERT_EQ(file.write(changed), status::kOk);
  }
  EXPECT_EQ(list_dir(dir_.path()), (std::set<std::string>{"KIVO.DAT", "COPY.DAT"}));
  KeyedFile alone(path, 3846, 6);
  ASSERT_EQ(alone.open(OpenMode::Input), status::kOk);
  EXPECT_EQ(read_all(alone), std::vector<std::string>{changed});
}

// A group of changes is all there after its commit, and none of it after it
// is abandoned; a second connection never sees half of it.
TEST_F(KeyedFileTest, AGroupOfChangesIsCommittedOrAbandonedWhole) {
  const std::string path = dir_.file("KIVOPH.DAT");
  KeyedFile& file = fresh(path);
  ASSERT_EQ(file.write("OLDfirst"), status::kOk);

  ASSERT_EQ(file.begin_changes(), status::kOk);
  EXPECT_TRUE(file.in_changes());
  EXPECT_EQ(file.begin_changes(), status::kBadMode);
  ASSERT_EQ(file.write("NEWmoved"), status::kOk);
  ASSERT_EQ(file.remove("OLD"), status::kOk);
  ASSERT_EQ(file.abandon_changes(), status::kOk);
  EXPECT_FALSE(file.in_changes());
  EXPECT_EQ(read_all(file), std::vector<std::string>{padded("OLDfirst", kRecordLength)});

  ASSERT_EQ(file.begin_changes(), status::kOk);
  ASSERT_EQ(file.write("NEWmoved"), status::kOk);
  ASSERT_EQ(file.remove("OLD"), status::kOk);
  {
    KeyedFile other(path, kRecordLength, kKeyLength);
    ASSERT_EQ(other.open(OpenMode::Input), status::kOk);
    EXPECT_EQ(read_all(other), std::vector<std::string>{padded("OLDfirst", kRecordLength)});
  }
  ASSERT_EQ(file.commit_changes(), status::kOk);
  EXPECT_EQ(file.commit_changes(), status::kIoError);
  KeyedFile other(path, kRecordLength, kKeyLength);
  ASSERT_EQ(other.open(OpenMode::Input), status::kOk);
  EXPECT_EQ(read_all(other), std::vector<std::string>{padded("NEWmoved", kRecordLength)});
  EXPECT_EQ(other.begin_changes(), status::kBadMode);
}

// The look-ups of a read group see one state of the file, whatever another
// connection commits meanwhile; a change inside the group is refused, since
// it could not be durable when it returned, and is accepted after it.
TEST_F(KeyedFileTest, AReadGroupSeesOneStateAndRefusesChanges) {
  const std::string path = dir_.file("KIVOPH.DAT");
  ASSERT_EQ(KeyedFile::create_if_missing(path, kRecordLength, kKeyLength), status::kOk);
  std::string record;
  {
    KeyedFile writer(path, kRecordLength, kKeyLength);
    ASSERT_EQ(writer.open(OpenMode::Update), status::kOk);
    ASSERT_EQ(writer.write("AAAfirst"), status::kOk);
    KeyedFile reader(path, kRecordLength, kKeyLength);
    ASSERT_EQ(reader.open(OpenMode::Input), status::kOk);
    {
      const KeyedFile::ReadGroup group(reader);
      ASSERT_EQ(reader.start_equal("AAA"), status::kOk);
      ASSERT_EQ(writer.write("BBBsecond"), status::kOk);
      EXPECT_EQ(reader.start_equal("BBB"), status::kNotFound);
      EXPECT_EQ(read_all(reader), std::vector<std::string>{padded("AAAfirst", kRecordLength)});
    }
    ASSERT_EQ(reader.start_equal("BBB"), status::kOk);
    ASSERT_EQ(read_into(reader, record), status::kOk);
    EXPECT_EQ(record, padded("BBBsecond", kRecordLength));
  }
  KeyedFile file(path, kRecordLength, kKeyLength);
  ASSERT_EQ(file.open(OpenMode::Update), status::kOk);
  {
    const KeyedFile::ReadGroup group(file);
    ASSERT_EQ(file.start_equal("AAA"), status::kOk);
    EXPECT_EQ(file.write("CCCthird"), status::kBadMode);
    EXPECT_EQ(file.rewrite("AAAchanged"), status::kBadMode);
    EXPECT_EQ(file.remove("AAA"), status::kBadMode);
    EXPECT_EQ(file.begin_changes(), status::kBadMode);
    EXPECT_FALSE(file.in_changes());
    const auto refused = file.copy_to_new(dir_.file("COPY.DAT"), [](std::string_view) { return true; });
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(refused.cause().reading);
    EXPECT_EQ(refused.cause().status, status::kBadMode);
  }
  ASSERT_EQ(file.write("CCCthird"), status::kOk);
  // Within a group of changes the read group leaves the group alone.
  ASSERT_EQ(file.begin_changes(), status::kOk);
  {
    const KeyedFile::ReadGroup group(file);
    EXPECT_EQ(file.remove("AAA"), status::kOk);
  }
  EXPECT_TRUE(file.in_changes());
  ASSERT_EQ(file.commit_changes(), status::kOk);
  ASSERT_EQ(file.close(), status::kOk);
  KeyedFile after(path, kRecordLength, kKeyLength);
  ASSERT_EQ(after.open(OpenMode::Input), status::kOk);
  EXPECT_EQ(read_all(after), (std::vector<std::string>{padded("BBBsecond", kRecordLength),
                                                       padded("CCCthird", kRecordLength)}));
}

// A scan visits in key order from the first key not less than its own,
// stops when told, and says how it ended.
TEST_F(KeyedFileTest, AScanVisitsInKeyOrderAndSaysHowItEnded) {
  const std::string path = dir_.file("KIVO.DAT");
  KeyedFile& file = fresh(path);
  for (const char* record : {"DDDfour", "BBBtwo", "AAAone", "CCCthree"})
    ASSERT_EQ(file.write(record), status::kOk);
  struct Case {
    const char* id;
    const char* from;
    std::size_t stop_after;  // records visited before the visitor says stop
    FileStatus ends;
    std::vector<std::string> keys;
  };
  const Case cases[] = {
      {"all from between keys", "AB", 99, status::kAtEnd, {"BBB", "CCC", "DDD"}},
      {"stopped", "", 2, status::kOk, {"AAA", "BBB"}},
      {"past the last", "E", 99, status::kNotFound, {}},
  };
  for (const Case& one : cases) {
    SCOPED_TRACE(one.id);
    std::vector<std::string> keys;
    const FileStatus ended = file.scan(one.from, [&](const std::string& record) {
      keys.push_back(record.substr(0, kKeyLength));
      EXPECT_EQ(record.size(), kRecordLength);
      return keys.size() < one.stop_after;
    });
    EXPECT_EQ(ended, one.ends);
    EXPECT_EQ(keys, one.keys);
  }
  // The position stands after the last record visited.
  ASSERT_EQ(file.scan("BBB", [](const std::string&) { return false; }), status::kOk);
  std::string record;
  ASSERT_EQ(read_into(file, record), status::kOk);
  EXPECT_EQ(record, padded("CCCthree", kRecordLength));
}

// A copy keeps the records whose key is accepted, with the changes still
// in the source's log, and stands alone once made.
TEST_F(KeyedFileTest, ACopyToANewFileKeepsTheAcceptedRecords) {
  const std::string from_path = dir_.file("KIVO.DAT");
  const std::string to_path = dir_.file("KIVONEW.DAT");
  ASSERT_EQ(KeyedFile::create_if_missing(from_path, kRecordLength, kKeyLength), status::kOk);
  write_bytes(to_path, "an old file in the way");
  KeyedFile from(from_path, kRecordLength, kKeyLength);
  ASSERT_EQ(from.open(OpenMode::Update), status::kOk);
  for (const char* record : {"CCCthird", "AAAfirst", "BBBsecond", "DDDfourth"}) {
    ASSERT_EQ(from.write(record), status::kOk);
  }
  const auto copy = from.copy_to_new(to_path, [](std::string_view key) { return key != "BBB"; });
  ASSERT_TRUE(copy.ok());
  EXPECT_EQ(copy->copied, 3u);
  EXPECT_EQ(copy->left_out, 1u);
  const auto whole = from.copy_to_new(dir_.file("ALL.DAT"), [](std::string_view) { return true; });
  ASSERT_TRUE(whole.ok());
  EXPECT_EQ(whole->copied, 4u);
  EXPECT_EQ(whole->left_out, 0u);
  ASSERT_EQ(from.begin_changes(), status::kOk);
  const auto grouped = from.copy_to_new(dir_.file("OTHER.DAT"), [](std::string_view) { return true; });
  ASSERT_FALSE(grouped.ok());
  EXPECT_EQ(grouped.cause().status, status::kBadMode);
  ASSERT_EQ(from.abandon_changes(), status::kOk);
  ASSERT_EQ(from.close(), status::kOk);
  {
    // A copy of a file whose changes were in its log is a file of its own.
    KeyedFile all(dir_.file("ALL.DAT"), kRecordLength, kKeyLength);
    ASSERT_EQ(all.open(OpenMode::Input), status::kOk);
    EXPECT_EQ(read_all(all).size(), 4u);
  }
  EXPECT_EQ(list_dir(dir_.path()), (std::set<std::string>{"KIVO.DAT", "KIVONEW.DAT", "ALL.DAT"}));

  KeyedFile to(to_path, kRecordLength, kKeyLength);
  ASSERT_EQ(to.open(OpenMode::Input), status::kOk);
  EXPECT_EQ(read_all(to),
            (std::vector<std::string>{padded("AAAfirst", kRecordLength), padded("CCCthird", kRecordLength),
                                      padded("DDDfourth", kRecordLength)}));
  ASSERT_EQ(to.close(), status::kOk);
  ASSERT_EQ(to.open(OpenMode::Update), status::kOk);
  EXPECT_EQ(to.write("EEEfifth"), status::kOk);
}

// The copy is of the file's bytes, so the changes in its log must be played
// into it first. A reader that still holds an older state keeps the newer
// changes in the log: the copy must then fail, not come out without them.
TEST_F(KeyedFileTest, ACopyFailsWhenALaggingReaderKeepsChangesInTheLog) {
  const std::string from_path = dir_.file("KIVO.DAT");
  const std::string to_path = dir_.file("KIVONEW.DAT");
  KeyedFile& from = fresh(from_path);
  ASSERT_EQ(from.write("AAAfirst"), status::kOk);
  KeyedFile reader(from_path, kRecordLength, kKeyLength);
  ASSERT_EQ(reader.open(OpenMode::Input), status::kOk);
  {
    const KeyedFile::ReadGroup held(reader);
    ASSERT_EQ(reader.start_equal("AAA"), status::kOk);
    ASSERT_EQ(from.write("BBBsecond"), status::kOk);
    const auto copy = from.copy_to_new(to_path, [](std::string_view) { return true; });
    ASSERT_FALSE(copy.ok());
    EXPECT_TRUE(copy.cause().reading);
    EXPECT_TRUE(copy.cause().status.failed()) << copy.cause().status.str();
    EXPECT_FALSE(list_dir(dir_.path()).count("KIVONEW.DAT"));
  }
  // Once the reader lets go, the copy holds every change.
  const auto copy = from.copy_to_new(to_path, [](std::string_view) { return true; });
  ASSERT_TRUE(copy.ok());
  EXPECT_EQ(copy->copied, 2u);
  KeyedFile to(to_path, kRecordLength, kKeyLength);
  ASSERT_EQ(to.open(OpenMode::Input), status::kOk);
  EXPECT_EQ(read_all(to).size(), 2u);
}

// An output file's groups are all or nothing within it, and what it holds
// is there once it is closed.
TEST_F(KeyedFileTest, AnOutputFileHoldsItsGroupsAfterItsClose) {
  const std::string path = dir_.file("KIVONEW.DAT");
  KeyedFile to(path, kRecordLength, kKeyLength);
  ASSERT_EQ(to.open(OpenMode::Output), status::kOk);
  ASSERT_EQ(to.write("AAAfirst"), status::kOk);
  ASSERT_EQ(to.begin_changes(), status::kOk);
  ASSERT_EQ(to.write("EEEdropped"), status::kOk);
  ASSERT_EQ(to.abandon_changes(), status::kOk);
  ASSERT_EQ(to.begin_changes(), status::kOk);
  ASSERT_EQ(to.write("FFFkept"), status::kOk);
  EXPECT_EQ(to.write("AAAagain"), status::kDuplicate);
  ASSERT_EQ(to.commit_changes(), status::kOk);
  ASSERT_EQ(to.close(), status::kOk);
  EXPECT_EQ(list_dir(dir_.path()), (std::set<std::string>{"KIVONEW.DAT"}));
  ASSERT_EQ(to.open(OpenMode::Input), status::kOk);
  EXPECT_EQ(read_all(to),
            (std::vector<std::string>{padded("AAAfirst", kRecordLength), padded("FFFkept", kRecordLength)}));
}

// Each single change syncs the log, and a change made in a running session
// syncs at most twice. The syncs are counted through a VFS whose files
// pass everything on to the ones SQLite would have used.
struct SyncCount {
  sqlite3_io_methods methods;  // first, so a file's methods find the rest
  const sqlite3_io_methods* real;
};

struct SyncCountingVfs {
  sqlite3_vfs vfs;  // first, so the VFS pointer SQLite hands back finds the rest
  sqlite3_vfs* real;
};

int log_syncs = 0;
int other_syncs = 0;
std::map<const sqlite3_io_methods*, SyncCount> counted_methods;
std::map<sqlite3_file*, bool> is_log;

extern "C" int counted_sync(sqlite3_file* file, int flags) {
  (is_log[file] ? log_syncs : other_syncs) += 1;
  return reinterpret_cast<const SyncCount*>(file->pMethods)->real->xSync(file, flags);
}

extern "C" int counted_open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags,
                            int* out_flags) {
  auto* self = reinterpret_cast<SyncCountingVfs*>(vfs);
  const int rc = self->real->xOpen(self->real, name, file, flags, out_flags);
  if (rc == SQLITE_OK && file->pMethods != nullptr) {
    SyncCount& count = counted_methods[file->pMethods];
    if (count.real == nullptr) {
      count.methods = *file->pMethods;
      count.methods.xSync = counted_sync;
      count.real = file->pMethods;
    }
    file->pMethods = &count.methods;
    is_log[file] = (flags & SQLITE_OPEN_WAL) != 0;
  }
  return rc;
}

TEST_F(KeyedFileTest, EachChangeSyncsTheLogAtMostTwiceAndTheCloseLeavesTheFileAlone) {
  const std::string path = dir_.file("KIVO.DAT");
  ASSERT_EQ(KeyedFile::create_if_missing(path, 3846, 6), status::kOk);

  sqlite3_vfs* real = sqlite3_vfs_find(nullptr);
  ASSERT_NE(real, nullptr);
  SyncCountingVfs watch{*real, real};
  watch.vfs.zName = "kivo-sync-count";
  watch.vfs.pNext = nullptr;
  watch.vfs.szOsFile = real->szOsFile;
  watch.vfs.xOpen = counted_open;
  ASSERT_EQ(sqlite3_vfs_register(&watch.vfs, 1), SQLITE_OK);
  struct Commit {
    int log_syncs;
    int other_syncs;
  };
  std::vector<Commit> commits;
  auto counted = [&](FileStatus status) {
    EXPECT_EQ(status, status::kOk);
    commits.push_back({log_syncs, other_syncs});
    log_syncs = other_syncs = 0;
  };
  {
    KeyedFile file(path, 3846, 6);
    EXPECT_EQ(file.open(OpenMode::Update), status::kOk);
    log_syncs = other_syncs = 0;
    counted(file.write("930705" + std::string(3840, 'A')));
    for (char fill = 'B'; fill <= 'F'; ++fill) counted(file.rewrite("930705" + std::string(3840, fill)));
    counted(file.write("930706" + std::string(3840, 'A')));
    counted(file.remove("930705"));
  }
  sqlite3_vfs_register(real, 1);
  sqlite3_vfs_unregister(&watch.vfs);

  ASSERT_EQ(commits.size(), 8u);
  for (std::size_t i = 0; i < commits.size(); ++i) {
    EXPECT_GE(commits[i].log_syncs, 1) << "commit " << i + 1 << " is not synced to the log";
    // The first change also takes up the log and starts it.
    if (i > 0) {
      EXPECT_LE(commits[i].log_syncs + commits[i].other_syncs, 2) << "commit " << i + 1;
    }
  }
  EXPECT_EQ(list_dir(dir_.path()), std::set<std::string>{"KIVO.DAT"});
  KeyedFile alone(path, 3846, 6);
  ASSERT_EQ(alone.open(OpenMode::Input), status::kOk);
  EXPECT_EQ(read_all(alone), std::vector<std::string>{padded("930706" + std::string(3840, 'A'), 3846)});
}

// Readers such as the agenda open the file read-only and can never remove
// the log themselves: a close while one of them is in the middle of a read
// must wait for it rather than leave the log and its shared memory behind.
TEST_F(KeyedFileTest, TheCloseRemovesTheLogEvenWhileAnotherProgramIsReading) {
  const std::string path = dir_.file("KIVO.DAT");
  ASSERT_EQ(KeyedFile::create_if_missing(path, kRecordLength, kKeyLength), status::kOk);
  int go[2];
  int reading[2];
  ASSERT_EQ(::pipe(go), 0);
  ASSERT_EQ(::pipe(reading), 0);
  // The reader is forked before this process holds the file open: a
  // connection must not cross a fork.
  const pid_t reader = ::fork();
  ASSERT_GE(reader, 0);
  if (reader == 0) {
    char byte = 0;
    int code = 1;
    if (::read(go[0], &byte, 1) == 1) {
      KeyedFile file(path, kRecordLength, kKeyLength);
      if (file.open(OpenMode::Input).ok()) {
        const KeyedFile::ReadGroup held(file);
        if (file.start_equal("AAA").ok() && ::write(reading[1], &byte, 1) == 1) code = 0;
        // Still reading while the writer closes.
        ::usleep(300 * 1000);
      }
    }
    ::_exit(code);
  }
  KeyedFile file(path, kRecordLength, kKeyLength);
  ASSERT_EQ(file.open(OpenMode::Update), status::kOk);
  ASSERT_EQ(file.write("AAAfirst"), status::kOk);
  ASSERT_EQ(file.write("BBBsecond"), status::kOk);
  char byte = 1;
  ASSERT_EQ(::write(go[1], &byte, 1), 1);
  ASSERT_EQ(::read(reading[0], &byte, 1), 1);
  EXPECT_EQ(file.close(), status::kOk);
  int code = -1;
  ASSERT_EQ(::waitpid(reader, &code, 0), reader);
  EXPECT_TRUE(WIFEXITED(code) && WEXITSTATUS(code) == 0);
  for (int end : {go[0], go[1], reading[0], reading[1]}) ::close(end);

  EXPECT_EQ(list_dir(dir_.path()), std::set<std::string>{"KIVO.DAT"});
  EXPECT_FALSE(pending_change(path).waiting);
  ASSERT_EQ(file.open(OpenMode::Input), status::kOk);
  EXPECT_EQ(read_all(file).size(), 2u);
}

// Day records must not spill onto overflow pages: two share an 8 KiB page,
// so a year of them takes little more room than its bytes. Spilt records
// would take a page and a half each.
TEST_F(KeyedFileTest, DayRecordsTakeLittleMoreRoomThanTheirBytes) {
  const std::string path = dir_.file("KIVO.DAT");
  constexpr int kDays = 365;
  {
    KeyedFile file(path, 3846, 6);
    ASSERT_EQ(file.open(OpenMode::Output), status::kOk);
    for (int i = 0; i < kDays; ++i) {
      ASSERT_EQ(file.write(std::to_string(930000 + i) + std::string(3840, 'd')), status::kOk);
    }
  }
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  const double bytes_per_day = static_cast<double>(info.st_size) / kDays;
  EXPECT_LT(bytes_per_day, 3846 * 1.2) << "file of " << info.st_size << " bytes";
}

// A session that stores a day again and again keeps its log short: the log
// starts over after a checkpoint instead of growing by a page a store.
TEST_F(KeyedFileTest, ALongSessionOfChangesKeepsItsLogShort) {
  const std::string path = dir_.file("KIVO.DAT");
  KeyedFile& file = fresh(path, 3846, 6);
  ASSERT_EQ(file.write("930505" + std::string(3840, 'a')), status::kOk);
  for (int i = 0; i < 400; ++i) {
    ASSERT_EQ(file.rewrite("930505" + std::string(3840, static_cast<char>('a' + i % 26))), status::kOk);
  }
  struct stat info {};
  ASSERT_EQ(::stat((path + "-wal").c_str(), &info), 0);
  EXPECT_LT(info.st_size, static_cast<off_t>(100 * kPage)) << "log of " << info.st_size << " bytes";
}

// A write that finds the disk full fails with a class '3' status and the
// file keeps every record written before it.
TEST_F(KeyedFileTest, AFullDiskFailsTheWriteAndKeepsTheFileWhole) {
  SmallTmpfs small(dir_, 256 * kivo::testing::kKiB);
  if (!small.ok()) GTEST_SKIP() << "cannot mount a small tmpfs here";
  const std::string path = small.file("KIVO.DAT");
  ASSERT_EQ(KeyedFile::create_if_missing(path, 3846, 6), status::kOk);
  std::vector<std::string> written;
  FileStatus failure;
  {
    KeyedFile file(path, 3846, 6);
    ASSERT_EQ(file.open(OpenMode::Update), status::kOk);
    for (int i = 0; i < 200 && failure.ok(); ++i) {
      const std::string record =
          std::to_string(900000 + i) + std::string(3840, static_cast<char>('a' + i % 26));
      failure = file.write(record);
      if (failure.ok()) written.push_back(record);
    }
  }
  ASSERT_FALSE(failure.ok()) << "the disk never filled";
  EXPECT_EQ(failure.cls(), '3') << failure.str();
  EXPECT_FALSE(written.empty());
  KeyedFile file(path, 3846, 6);
  ASSERT_EQ(file.open(OpenMode::Input), status::kOk);
  EXPECT_EQ(read_all(file), written);
}

// A file nobody may read is named as unreadable, not as read-only: making it
// writable would not help. The cause is asked as another user, since root
// reads any file.
TEST_F(KeyedFileTest, AFileThatCannotBeReadIsUnreadableNotReadOnly) {
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
  const std::string path = dir_.file("KIVO.DAT");
  {
    KeyedFile file(path, 3846, 6);
    ASSERT_EQ(file.open(OpenMode::Output), status::kOk);
  }
  for (const auto& [mode, expected] :
       {std::pair{0000, WriteBlock::FileUnreadable}, std::pair{0444, WriteBlock::FileReadOnly}}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(::chmod(path.c_str(), static_cast<mode_t>(mode)), 0);
    // The child answers with the cause it found as the second digit.
    const auto cause = kivo::testing::status_as_unprivileged(dir_.path(), [&] {
      KeyedFile file(path, 3846, 6);
      const FileStatus status = file.open(OpenMode::Update);
      if (status.ok()) return status;
      return FileStatus('9', static_cast<char>('0' + static_cast<int>(write_block(path, status))));
    });
    if (!cause) GTEST_SKIP() << "cannot run as an unprivileged user here";
    EXPECT_EQ(*cause, FileStatus('9', static_cast<char>('0' + static_cast<int>(expected)))) << cause->str();
  }
}

}  // namespace
}  // namespace kivo::store
