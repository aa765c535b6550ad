#pragma once
// The byte image of a cheat database: the PC file, the web cache, downloads and the copy in the
// cartridge's flash all use it.
//   @0   4  C: payload length, counting the payload's own 4-byte LZ77 header (little-endian)
//   @4   4  U: body length (little-endian)
//   @8   4  CRC-16 of the C payload bytes in the low 16 bits, high 16 bits 0 (little-endian)
//   @12  C  payload: the LZ77 stream (cheats/lz77_codec.h) of the body
// The body is a sequence of game records and an end mark of four 0 bytes:
//   game  = count (cheats), name bytes, 0, that many cheat records
//   cheat = count (codes), name bytes (maybe none), 0, that many code records
//   code  = address (32-bit little-endian), value (16-bit little-endian)
// Counts are one byte (cartridge copy) or two bytes big-endian (PC file, web cache); the image
// does not record which, so the reader must be told.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tovrik::cheats {

struct CheatImageCode {
  uint32_t address = 0;
  uint16_t value = 0;
  bool operator==(const CheatImageCode&) const = default;
};

struct CheatImageCheat {
  std::string name;  // Windows-1252 bytes, up to 28 kept
  std::vector<CheatImageCode> codes;
  bool operator==(const CheatImageCheat&) const = default;
};

struct CheatImageGame {
  std::string name;  // Windows-1252 bytes, 1 to 29 kept
  std::vector<CheatImageCheat> cheats;
  bool operator==(const CheatImageGame&) const = default;
};

enum class CountWidth {
  OneByte,   // the copy in the cartridge's flash: at most 255 cheats per game, 255 codes per cheat
  TwoBytes,  // "pccheats.fcd" and "webcheats.fcd": at most 65,535 each, stored high byte first
};

// Receives the records of a body in stored order: a game, then each of its cheats followed by
// that cheat's codes. Names are the stored bytes, valid during the call.
class CheatImageSink {
 public:
  virtual ~CheatImageSink() = default;
  virtual void game(std::string_view name, size_t cheats) = 0;
  virtual void cheat(std::string_view name, size_t codes) = 0;
  virtual void code(const CheatImageCode& code) = 0;
};

class CheatImage {
 public:
  static constexpr size_t kHeaderBytes = 12;
  static constexpr size_t kMaxGameNameBytes = 29;
  static constexpr size_t kMaxCheatNameBytes = 28;
  // Both the body and the finished image must fit in this.
  static constexpr size_t kBufferLimit = 1024 * 1024;

  // The image of `games` with counts of `width`, replacing `image`. Names longer than their
  // limit are cut. False, with `image` left empty and the reason in `error`, when the image
  // would not read back as these games: a count larger than `width` holds, an empty game name
  // (a reader stops there), a NUL byte in a kept name, or a body or image over kBufferLimit.
  static bool build(std::span<const CheatImageGame> games, CountWidth width, std::vector<uint8_t>& image,
                    std::string* error = nullptr);

  // True when the CRC of the bytes behind the header (all of them, whatever C says) equals the
  // header's whole CRC word. An image shorter than its header never verifies.
  static bool verify(std::span<const uint8_t> image);

  // The U body bytes of an image, replacing `body`. A payload without a valid LZ77 header
  // leaves the body all 0 (it parses as an empty database); a payload that ends early leaves
  // the rest 0. False, with the reason in `error`, when the image is shorter than its header or
  // its U exceeds kBufferLimit. Does not check the CRC: call verify first.
  static bool unpack(std::span<const uint8_t> image, std::vector<uint8_t>& body, std::string* error = nullptr);

  // The games of a body, in stored order, up to the first game with an empty name. A body that
  // ends inside a record yields the games completed before it. For readers that take what they
  // can, such as the cartridge's own copy.
  static std::vector<CheatImageGame> parse(std::span<const uint8_t> body, CountWidth width);

  // The games of a body that is exactly a sequence of whole game records and the four-byte end
  // mark, with nothing after it, replacing `games`. False, with `games` left empty and the reason
  // in `error`, for any other body: one that ends inside a record or before its end mark, or has
  // bytes after it (what a body read with the wrong count width looks like).
  static bool parse(std::span<const uint8_t> body, CountWidth width, std::vector<CheatImageGame>& games,
                    std::string* error = nullptr);

  // Hands the games the first parse returns to `sink`, record by record, without building them.
  // True when the body is read to its exact end, as the second parse would accept it; otherwise
  // false with the reason in `error`, the whole games before the fault handed over all the same.
  static bool read(std::span<const uint8_t> body, CountWidth width, CheatImageSink& sink,
                   std::string* error = nullptr);
};

}  // namespace tovrik::cheats
