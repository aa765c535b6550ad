// LZ77 payloads come with downloaded images and firmware: whatever the bytes, decompress must
// stay inside its buffers. Every input also goes through the encoder and must come back intact.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "cheats/lz77_codec.h"

using tovrik::cheats::Lz77Codec;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> payload(data, size);
  if (const auto length = Lz77Codec::decodedLength(payload)) {
    // Both an output that holds all a fuzzed payload can produce and a short one.
    std::vector<uint8_t> output(std::min<size_t>(*length, 64 * 1024));
    if (Lz77Codec::decompress(payload, output) > output.size()) __builtin_trap();
    std::vector<uint8_t> small(std::min<size_t>(*length, 7));
    if (Lz77Codec::decompress(payload, small) > small.size()) __builtin_trap();
  }
  if (size == 0) return 0;
  std::vector<uint8_t> packed;
  if (!Lz77Codec::compress(payload, packed)) __builtin_trap();
  std::vector<uint8_t> unpacked(size + 1, 0xEE);
  if (Lz77Codec::decompress(packed, unpacked) != size || !std::equal(payload.begin(), payload.end(), unpacked.begin())) {
    __builtin_trap();
  }
  return 0;
}
