// Golden screen files; see golden.h.
#include "tests/support/golden.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace kivo::testing {
namespace {

// Compares a screen dump byte for byte with a stored file and, when they differ, reports the lines
// that do. golden_difference() only takes the dump and hands it on, so both entry points share one
// path. With GENERATE set to 1 the file is written instead and the result is empty, the same
// answer as for agreement.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace

std::string golden_difference(const term::Screen& screen, const std::string& name) {
  return golden_dump_difference(screen.dump(), name);
}

std::string golden_dump_difference(const std::string& actual, const std::string& name) {
  const std::filesystem::path path = std::filesystem::path(KIVO_GOLDEN_DIR) / (name + ".txt");
  const char* generate = std::getenv("GENERATE");
  if (generate != nullptr && std::string(generate) == "1") {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << actual;
    return "";
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return "no golden file " + path.string() + " (run with GENERATE=1 and review it)";
  std::stringstream buffer;
  buffer << in.rdbuf();
  const std::string expected = buffer.str();
  // Whole bytes decide, before any splitting: texts that differ only in a final newline still give
  // a non-empty result, with no lines under its heading.
  if (expected == actual) return "";
  const auto want = split_lines(expected);
  const auto got = split_lines(actual);
  std::ostringstream diff;
  diff << "screen differs from " << path.string() << ":\n";
  for (std::size_t i = 0; i < std::max(want.size(), got.size()); ++i) {
    const std::string w = i < want.size() ? want[i] : "<none>";
    const std::string g = i < got.size() ? got[i] : "<none>";
    if (w != g) {
      const char* part = i < 25 ? "glyph line " : "attribute line ";
      diff << part << (i % 25 + 1) << "\n  want |" << w << "|\n  got  |" << g << "|\n";
    }
  }
  return diff.str();
}

}  // namespace kivo::testing
