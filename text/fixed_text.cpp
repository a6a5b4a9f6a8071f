// Padding, cutting and trimming of fixed-width text; see fixed_text.h.
#include "text/fixed_text.h"

#include <algorithm>

namespace kivo::text {

std::string fit(std::string_view text, std::size_t width) {
  std::string out(text.substr(0, std::min(text.size(), width)));
  // Only short text grows here: "AB" at width 5 gains three spaces.
  out.resize(width, ' ');
  return out;
}

bool is_blank(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c == ' '; });
}

// The result points into the caller's bytes, so it must not outlive them. Text of spaces alone
// gives an empty view.
std::string_view trim_right(std::string_view text) {
  const auto end = text.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string_view{} : text.substr(0, end + 1);
}

}  // namespace kivo::text
