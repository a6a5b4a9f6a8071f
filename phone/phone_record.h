// The directory's record: 90 bytes of code page 437 text keyed by its first
// 15, a locater key of 5 and the first ten characters of the name.
//
// Keeping the key as stored (and not rebuilding it from the name) lets a
// changed row be found, rewritten or deleted under the key it was read with.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "folder/data_folder.h"
#include "text/fixed_text.h"

namespace kivo::phone {

inline constexpr std::size_t kLocaterWidth = 5;
inline constexpr std::size_t kPrefixWidth = 10;
inline constexpr std::size_t kKeyWidth = kLocaterWidth + kPrefixWidth;
inline constexpr std::size_t kNameWidth = 30;
inline constexpr std::size_t kNumberWidth = 15;
inline constexpr std::size_t kCommentWidth = 30;
inline constexpr std::size_t kRecordWidth = kKeyWidth + kNameWidth + kNumberWidth + kCommentWidth;
// The record as its fields lay it out is the one the data folder names.
static_assert(kRecordWidth == folder::kDirectoryLayout.record_length);
static_assert(kKeyWidth == folder::kDirectoryLayout.key_length);

// Changes "a" to "z" into capitals and nothing else: digits, punctuation and
// every byte above 127 (ü, é ...) stay as they are.
std::string upper_case(std::string_view text);

// The record key of a new entry: the locater key and the first ten
// characters of the name, each space-filled.
std::string make_key(std::string_view locater, std::string_view name);

// Done when stored bytes are a record the directory could have made, or
// why not: 90 bytes whose key is the locater key followed by the first ten
// characters of the name, neither of them blank.
base::Result<> check_record(std::string_view bytes);

using RecordKey = text::FixedText<kKeyWidth>;
using Locater = text::FixedText<kLocaterWidth>;
using Name = text::FixedText<kNameWidth>;
using Number = text::FixedText<kNumberWidth>;
using Comment = text::FixedText<kCommentWidth>;

struct PhoneRecord {
  RecordKey key;
  Name name;
  Number number;
  Comment comment;

  // A record made from the fields of an entry (each cut or padded to width).
  static PhoneRecord make(std::string_view locater, std::string_view name, std::string_view number,
                          std::string_view comment);
  // The record held in 90 bytes (shorter input is space-filled).
  static PhoneRecord from_bytes(std::string_view bytes);
  std::string bytes() const;

  std::string locater() const { return key.str().substr(0, kLocaterWidth); }
  // A blank key stands for "nothing found".
  bool found() const;
  bool operator==(const PhoneRecord&) const = default;
};

}  // namespace kivo::phone
