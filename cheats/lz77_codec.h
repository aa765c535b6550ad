#pragma once
// The LZ77 payload that the console's BIOS decompressor reads (type 0x10):
//   @0  1  0x10 (high nibble 1 = LZ77, low nibble 0)
//   @1  3  U, the unpacked length, little-endian
//   @4  .. groups: one flag byte (most significant bit first; 1 = back reference), then up to
//          eight items: a literal byte, or B0 B1 with length = (B0 >> 4) + 3 and
//          distance = ((B0 & 0x0F) << 8 | B1) + 1. The last group's unused flag bits are 1.
// The encoder is the classic binary-tree LZSS (window 4096, look-ahead 18, threshold 2) over a
// window that starts filled with spaces, so its output is fully determined by its input.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tovrik::cheats {

class Lz77Codec {
 public:
  static constexpr size_t kHeaderBytes = 4;
  // U is a 24-bit field: no payload can describe a longer output.
  static constexpr size_t kMaxInputBytes = 0xFFFFFF;

  // Compresses `input` into a complete payload (header included), replacing `payload`.
  // False, with `payload` left empty, when the input is longer than kMaxInputBytes.
  static bool compress(std::span<const uint8_t> input, std::vector<uint8_t>& payload);

  // The output length a payload declares, or nothing when its header word is not an LZ77
  // header (low byte 0x10) announcing at least one byte.
  static std::optional<size_t> decodedLength(std::span<const uint8_t> payload);

  // Decodes into `output`, writing at most output.size() bytes, and returns how many were
  // written. Stops at the declared length, at the end of the output, or when the payload runs
  // out, also in the middle of a reference. A payload without a valid header writes nothing.
  // A reference reaching before the start of the output reads spaces, as the encoder's window
  // holds there. Never reads or writes outside the two buffers.
  static size_t decompress(std::span<const uint8_t> payload, std::span<uint8_t> output);
};

}  // namespace tovrik::cheats
