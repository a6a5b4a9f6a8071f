// Random bytes through the key decoder, fed a byte at a time as the
// terminal feeds it: every call makes progress within the input, waits only
// on a short unfinished sequence, and once the input is complete, ends it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "term/key_decoder.h"

using kivo::term::Decoded;
using kivo::term::KeyDecoder;

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const KeyDecoder decoder;
  std::string pending;
  for (std::size_t i = 0; i <= size; ++i) {
    const bool complete = i == size;
    if (!complete) pending.push_back(static_cast<char>(data[i]));
    while (!pending.empty()) {
      const Decoded d = decoder.decode(pending, complete);
      if (d.kind == Decoded::Kind::Incomplete) {
        check(!complete);
        check(d.used == 0);
        check(pending.size() < KeyDecoder::kMaxSequence);
        break;
      }
      check(d.used >= 1 && d.used <= pending.size());
      // A character key is one byte when it is ASCII, several when UTF-8.
      if (d.kind == Decoded::Kind::Key && d.key.code == kivo::term::KeyCode::Char && d.used == 1) {
        check(d.key.ch >= 0x20 && d.key.ch < 0x7F);
      }
      pending.erase(0, d.used);
    }
  }
  check(pending.empty());
  return 0;
}
