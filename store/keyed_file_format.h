// What marks a file as one of our keyed files on disk: the constants that the
// keyed-file unit writes and that the salvage of a damaged file looks for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kivo::store::keyed_format {

inline constexpr const char* kMagic = "KIVO keyed records";
inline constexpr int kFormat = 1;
// Stored in the database header, so a stranger's database is turned away
// before a page of it is read.
inline constexpr std::uint32_t kApplicationId = 0x4B49564F;  // "KIVO"
inline constexpr int kPageSize = 8192;
inline constexpr std::size_t kHeaderSize = 100;
inline constexpr char kSqliteHeader[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f',
                                           'o', 'r', 'm', 'a', 't', ' ', '3', '\0'};
inline constexpr std::size_t kApplicationIdOffset = 68;

// The rollback journal SQLite keeps beside a database while a change is
// made, and after a crash until the next open takes the change back.
inline std::string journal_of(const std::string& path) { return path + "-journal"; }

}  // namespace kivo::store::keyed_format
