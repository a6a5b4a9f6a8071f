// A number and its noun agreeing: "1 page", "2 pages". Every message that
// counts says it so, from the storage to the tools (cli::counted).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kivo::text {

inline std::string counted(std::size_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

}  // namespace kivo::text
