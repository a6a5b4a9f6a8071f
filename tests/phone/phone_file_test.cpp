// The directory's record layout, its upper-casing and the order of the
// file, checked on a real directory file.
#include <gtest/gtest.h>

#include "phone/phone_file.h"
#include "tests/support/phone_fixture.h"

namespace kivo::phone::test {
namespace {

// The pairs in 1.3 sit right beside the letter ranges: ` is 96 and { is 123, around a-z at 97 to
// 122, so a range test that is off by one shows up here.
TEST(UpperCase, ChangesOnlyLowerCaseAsciiLetters) {
  struct Case {
    const char* id;
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      {"1.1", "bob jones", "BOB JONES"},
      {"1.2", "m\x81ller", "M\x81LLER"},              // ü (0x81) stays
      {"1.3", "caf\x82 az{}`@[", "CAF\x82 AZ{}`@["},  // é stays; neighbours of a-z stay
      {"1.4", "555-1234 ext 9", "555-1234 EXT 9"},
      {"1.5", "\xE1\xA4\xFF", "\xE1\xA4\xFF"},  // high bytes untouched
  };
  for (const Case& c : cases) EXPECT_EQ(upper_case(c.in), c.want) << c.id;
}

TEST(PhoneRecordLayout, KeyIsLocaterAndFirstTenNameCharacters) {
  const PhoneRecord r = PhoneRecord::make("SMITH", "JOHN SMITHSONIAN", "555-0100", "WORK");
  // The name has 16 characters, so the key can hold only its first ten, JOHN SMITH, while the name
  // field at byte 15 keeps it whole. The widths add up as 5 + 10 + 30 + 15 + 30 = 90.
  const std::string bytes = r.bytes();
  ASSERT_EQ(bytes.size(), 90u);
  EXPECT_EQ(bytes.substr(0, 15), "SMITHJOHN SMITH");
  EXPECT_EQ(bytes.substr(15, 30), "JOHN SMITHSONIAN              ");
  EXPECT_EQ(bytes.substr(45, 15), "555-0100       ");
  EXPECT_EQ(bytes.substr(60, 30), "WORK                          ");
  EXPECT_EQ(PhoneRecord::from_bytes(bytes), r);
  // A short locater key is space-filled, not shifted.
  EXPECT_EQ(make_key("JO", "AL"), "JO   AL        ");
}

TEST(PhoneRecordCheck, WhatTheDirectoryCouldHaveMadeAndWhyTheRestIsNot) {
  const std::string made = PhoneRecord::make("SMITH", "JOHN SMITHSONIAN", "555-0100", "WORK").bytes();
  std::string wrong_prefix = made;
  // Byte 5 is the first name character inside the key. The name at byte 15 still starts with J, so
  // length, locater and name stay sound and only the mismatch is left to report.
  wrong_prefix[5] = 'X';
  const struct {
    const char* id;
    std::string bytes;
    const char* reason;  // "" for a sound record
  } cases[] = {
      {"made by the directory", made, ""},
      {"one byte short", made.substr(0, 89), "the record is not 90 bytes"},
      {"one byte long", made + " ", "the record is not 90 bytes"},
      {"blank locater", PhoneRecord::make("", "JOHN", "1", "").bytes(), "the locater key is blank"},
      {"blank name", PhoneRecord::make("SMITH", "", "1", "").bytes(), "the name is blank"},
      {"key not of the name", wrong_prefix,
       "the key is not the locater key and the first ten characters of the name"},
  };
  for (const auto& c : cases) {
    const base::Result<> checked = check_record(c.bytes);
    // An empty reason in the table stands for success, so each row checks both the verdict and the
    // exact text, and a sound record must give an empty reason.
    EXPECT_EQ(checked.ok(), *c.reason == '\0') << c.id;
    EXPECT_EQ(checked.reason(), c.reason) << c.id;
  }
}

class PhoneFileTest : public PhoneTest {};

// Pads a search text to the 15 bytes of a key. Spaces sort below letters and digits, so a locater
// alone lands on the first entry filed under it.
std::string fit_key(std::string_view text) { return text::fit(text, kKeyWidth); }

TEST_F(PhoneFileTest, ListsInLocaterThenNamePrefixOrder) {
  // JONES is entered twice, BOB first, so that only the name part of the key can put ALICE ahead
  // of him.
  seed({entry("JONES", "BOB JONES"), entry("JON", "JON VOIGHT"), entry("JO", "JO MARCH"),
        entry("JONES", "ALICE JONES"), entry("A", "ANNA"), entry("1", "ONE"), entry("#", "HASH"),
        entry("[", "BRACKET"), entry("Z", "ZED")});
  // '#' 35, '1' 49, 'A' 65, 'J' 74, 'Z' 90, '[' 91; JO and JON are
  // space-filled, so they stand before JONES.
  const std::vector<std::string> want = {"HASH",        "ONE",       "ANNA", "JO MARCH", "JON VOIGHT",
                                         "ALICE JONES", "BOB JONES", "ZED",  "BRACKET"};
  EXPECT_EQ(names(), want);
}

TEST_F(PhoneFileTest, SameLocaterAndFirstTenNameCharactersIsOneKey) {
  PhoneFile file(path_);
  ASSERT_TRUE(file.open().ok());
  EXPECT_TRUE(file.write(entry("SMITH", "JOHN SMITHSON")).ok());
  // Both names begin with JOHN SMITH, so both keys are SMITHJOHN SMITH. The second write is
  // refused and the first entry stays, as the list of names below shows.
  EXPECT_EQ(file.write(entry("SMITH", "JOHN SMITHSONIAN")).cls(), '2');
  // Another locater key makes it a different entry.
  EXPECT_TRUE(file.write(entry("SMIT", "JOHN SMITHSONIAN")).ok());
  file.close();
  // SMIT comes first because its fifth byte is a space (32), below the H (72) of SMITH.
  EXPECT_EQ(names(), (std::vector<std::string>{"JOHN SMITHSONIAN", "JOHN SMITHSON"}));
}

TEST_F(PhoneFileTest, FindBeyondTheLastRecordYieldsABlankKey) {
  seed({entry("A", "ANNA"), entry("B", "BEN")});
  PhoneFile file(path_);
  ASSERT_TRUE(file.open().ok());
  const PhoneRecord at_b = file.find_at_or_after(fit_key("B"));
  EXPECT_EQ(at_b.key, "B    BEN       ");
  EXPECT_EQ(file.current(), at_b);
  // B is the last entry, so reading on gives a key of 15 spaces instead of an error. The fixture's
  // records() ends its loop on such a record through found().
  EXPECT_EQ(file.read_next().key, std::string(15, ' '));
  const PhoneRecord beyond = file.find_at_or_after(fit_key("C"));
  EXPECT_FALSE(beyond.found());
  EXPECT_EQ(beyond.key, std::string(15, ' '));
  // The current record stays the last one found.
  EXPECT_EQ(file.current(), at_b);
  file.close();
}

TEST_F(PhoneFileTest, MissingFileIsNotCreatedByOpen) {
  PhoneFile file((dir_.path() / "NOPE.DAT").string());
  EXPECT_FALSE(file.open().ok());
  // A failed open must leave nothing behind. Creating a directory file is the separate step
  // create_if_missing, which the fixture runs for its own path only.
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "NOPE.DAT"));
}

}  // namespace
}  // namespace kivo::phone::test
