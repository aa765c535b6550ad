/*
 * Builds, checks and unpacks the byte image of a cheat database, and walks its body into records.
 * build first measures the whole input with measureBody, so nothing is written unless all of it
 * fits. It then writes the body, LZ77-compresses it and puts the 12-byte header of both lengths
 * and the CRC in front. Reading runs the other way: verify checks the CRC and unpack decompresses
 * into a buffer of the announced length. BodyWalker's scan then finds how far the body is whole
 * games, and emit hands those records to a CheatImageSink such as GameCollector. emit makes no
 * bounds checks, so it must only be given a wholeEnd that scan found on the same body.
 */
#include "cheats/cheat_image.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "app/crc16.h"
#include "cheats/lz77_codec.h"

namespace tovrik::cheats {
namespace {

// A code record: a 4-byte address followed by a 2-byte value.
constexpr size_t kCodeBytes = 6;
// The end mark is four 0 bytes whatever the count width; endMark requires all four, even where a
// one-byte count and an empty name need only two.
constexpr size_t kEndMarkBytes = 4;

size_t countBytes(CountWidth width) { return width == CountWidth::OneByte ? 1 : 2; }
size_t maxCount(CountWidth width) { return width == CountWidth::OneByte ? 0xFF : 0xFFFF; }

// Both measureBody and build cut names through this, so the measured length and the written body
// agree byte for byte.
std::string_view keptName(const std::string& name, size_t limit) {
  return std::string_view(name).substr(0, std::min(name.size(), limit));
}

// Writes little-endian, with no resizing: the caller must already hold at least at+4 bytes, as
// build does by resizing the image to kHeaderBytes first.
void putWord(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Reads without a bounds check; verify and unpack call it only after making sure the image holds
// the whole header.
uint32_t getWord(std::span<const uint8_t> bytes, size_t at) {
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value |= static_cast<uint32_t>(bytes[at + i]) << (8 * i);
  return value;
}

// Lets callers write `return fail(...)`; a null `error` only drops the message.
bool fail(std::string* error, std::string message) {
  if (error) *error = std::move(message);
  return false;
}

// Checks everything that would make the image read back differently from `games` and returns
// the body length, so that nothing is written before the whole input is known to fit.
bool measureBody(std::span<const CheatImageGame> games, CountWidth width, size_t& length, std::string* error) {
  const size_t count = countBytes(width);
  const size_t limit = maxCount(width);
  const std::string widthText = width == CountWidth::OneByte ? "one-byte" : "two-byte";
  // The total starts with the end mark. For example, with two-byte counts, game "Ab" holding cheat
  // "X" with 2 codes measures 4 + (2+2+1) + (2+1+1+12) = 25.
  length = kEndMarkBytes;
  for (const CheatImageGame& game : games) {
    const std::string_view gameName = keptName(game.name, CheatImage::kMaxGameNameBytes);
    // A kept name can only be empty when the whole name is empty, and a reader would take such a
    // record as the end mark.
    if (gameName.empty()) return fail(error, "a game has an empty name, which would end the database there");
    // A NUL inside a name would end it early on reading, and the bytes after it would be read as a
    // count. The message shows the name only up to the NUL.
    if (gameName.find('\0') != std::string_view::npos) {
      return fail(error, "the name of game \"" + std::string(gameName.substr(0, gameName.find('\0'))) +
                             "\" holds a NUL byte");
    }
    if (game.cheats.size() > limit) {
      return fail(error, "game \"" + std::string(gameName) + "\" has " + std::to_string(game.cheats.size()) +
                             " cheats; " + widthText + " counts hold at most " + std::to_string(limit));
    }
    length += count + gameName.size() + 1;
    for (const CheatImageCheat& cheat : game.cheats) {
      const std::string_view cheatName = keptName(cheat.name, CheatImage::kMaxCheatNameBytes);
      if (cheatName.find('\0') != std::string_view::npos) {
        return fail(error, "the name of a cheat of game \"" + std::string(gameName) + "\" holds a NUL byte");
      }
      if (cheat.codes.size() > limit) {
        return fail(error, "cheat \"" + std::string(cheatName) + "\" of game \"" + std::string(gameName) + "\" has " +
                               std::to_string(cheat.codes.size()) + " codes; " + widthText +
                               " counts hold at most " + std::to_string(limit));
      }
      length += count + cheatName.size() + 1 + kCodeBytes * cheat.codes.size();
      // Stops adding cheats once past the limit. The check just below reports the overflow, so
      // later games go unchecked.
      if (length > CheatImage::kBufferLimit) break;
    }
    if (length > CheatImage::kBufferLimit) {
      return fail(error, "the database needs more than " + std::to_string(CheatImage::kBufferLimit) +
                             " bytes before compression");
    }
  }
  return true;
}

// Two-byte counts go high byte first: 300 is written as 0x01, 0x2C. measureBody has already
// ensured a one-byte count is at most 255, so no bits are lost.
void putCount(std::vector<uint8_t>& body, CountWidth width, size_t count) {
  if (width == CountWidth::TwoBytes) body.push_back(static_cast<uint8_t>(count >> 8));
  body.push_back(static_cast<uint8_t>(count));
}

void putName(std::vector<uint8_t>& body, std::string_view name) {
  body.insert(body.end(), name.begin(), name.end());
  body.push_back(0);
}

// Walks the records of a body. scan checks a body front to back without building anything;
// emit then hands the records of the part that scan found whole to a sink, with no checks left
// to make.
class BodyWalker {
 public:
  BodyWalker(std::span<const uint8_t> body, CountWidth width) : body_(body), twoBytes_(width == CountWidth::TwoBytes) {}

  // True when the body is whole games and the end mark, exactly; `wholeEnd` is where the
  // whole games end either way.
  bool scan(size_t& wholeEnd, std::string* error) {
    size_t games = 0;
    wholeEnd = 0;
    const auto endsInside = [&](std::string where) {
      std::string message = "the body ends inside ";
      message += where;
      message += ", after ";
      message += std::to_string(games);
      message += games == 1 ? " whole game" : " whole games";
      return fail(error, std::move(message));
    };
    for (;;) {
      const size_t start = at_;
      size_t cheats = 0;
      std::string_view gameName;
      // Fails when fewer bytes than a count remain, or when no NUL ends the name before the body
      // ends.
      if (!takeCount(cheats) || !takeName(gameName)) {
        const auto rest = body_.subspan(start);
        // A tail of only 0 bytes is taken as an end mark cut short (for example, two 0 bytes at
        // the end). Anything else is a record cut short.
        if (std::all_of(rest.begin(), rest.end(), [](uint8_t b) { return b == 0; })) {
          return endsInside("its end mark");
        }
        return endsInside("the record at byte " + std::to_string(start));
      }
      // Passes the record's start rather than at_, because the end mark's four bytes are counted
      // from its count field.
      if (gameName.empty()) return endMark(start, error, endsInside);
      for (size_t c = 0; c < cheats; ++c) {
        size_t codes = 0;
        std::string_view cheatName;
        // Dividing the bytes left avoids overflow in kCodeBytes * codes: with 10 bytes left and 2
        // codes, 10 / 6 = 1 < 2, so the cheat is cut.
        if (!takeCount(codes) || !takeName(cheatName) || (body_.size() - at_) / kCodeBytes < codes) {
          std::string where = "game \"";
          where += gameName;
          where += '"';
          return endsInside(std::move(where));
        }
        at_ += kCodeBytes * codes;
      }
      ++games;
      // Moves only after a game's cheats are all present, so a game cut short leaves wholeEnd at
      // the end of the game before it.
      wholeEnd = at_;
    }
  }

  // Re-reads from byte 0 with the unchecked count and name. name's strlen stays inside the body
  // only because scan found a NUL for every name before wholeEnd. The end mark and anything after
  // it are never reached.
  void emit(size_t wholeEnd, CheatImageSink& sink) {
    at_ = 0;
    while (at_ < wholeEnd) {
      const size_t cheats = count();
      sink.game(name(), cheats);
      for (size_t c = 0; c < cheats; ++c) {
        const size_t codes = count();
        sink.cheat(name(), codes);
        for (size_t k = 0; k < codes; ++k, at_ += kCodeBytes) {
          const uint8_t* code = body_.data() + at_;
          // Rebuilds the address from bytes 0 to 3 and the value from bytes 4 and 5,
          // little-endian, the reverse of build's order.
          sink.code({static_cast<uint32_t>(code[0]) | static_cast<uint32_t>(code[1]) << 8 |
                         static_cast<uint32_t>(code[2]) << 16 | static_cast<uint32_t>(code[3]) << 24,
                     static_cast<uint16_t>(code[4] | code[5] << 8)});
        }
      }
    }
  }

 private:
  template <typename EndsInside>
  bool endMark(size_t start, std::string* error, EndsInside& endsInside) {
    const auto mark = body_.subspan(start);
    // With two-byte counts, a body ending in "00 00 00" reaches here with 3 bytes and is reported
    // as a cut-short end mark.
    if (mark.size() < kEndMarkBytes) return endsInside("its end mark");
    // A record such as "00 05 00" has an empty name but a nonzero count, so it is refused rather
    // than taken as the end.
    if (std::any_of(mark.begin(), mark.begin() + kEndMarkBytes, [](uint8_t b) { return b != 0; })) {
      return fail(error, "the record at byte " + std::to_string(start) +
                             " has an empty game name but is not the end mark of four 0 bytes");
    }
    // Trailing bytes are refused; a body read with the wrong count width usually ends up here or
    // cut short.
    if (mark.size() > kEndMarkBytes) {
      return fail(error, std::to_string(mark.size() - kEndMarkBytes) + " bytes follow the end mark at byte " +
                             std::to_string(start));
    }
    return true;
  }

  bool takeCount(size_t& value) {
    // at_ never passes body_.size(), so the subtraction cannot wrap.
    if (body_.size() - at_ < (twoBytes_ ? 2u : 1u)) return false;
    value = count();
    return true;
  }

  bool takeName(std::string_view& text) {
    const void* nul = std::memchr(body_.data() + at_, 0, body_.size() - at_);
    if (!nul) return false;
    // Passes the NUL's offset so name does not search for it again.
    text = name(static_cast<size_t>(static_cast<const uint8_t*>(nul) - body_.data()));
    return true;
  }

  // Makes no bounds check: it is called through takeCount during scan, and during emit only below
  // wholeEnd.
  size_t count() {
    size_t value = body_[at_++];
    if (twoBytes_) value = value << 8 | body_[at_++];
    return value;
  }

  // The name from at_ to its NUL at `end` (found when not given), and at_ past the NUL.
  std::string_view name(size_t end = std::string_view::npos) {
    const char* text = reinterpret_cast<const char*>(body_.data() + at_);
    const size_t length = end == std::string_view::npos ? std::strlen(text) : end - at_;
    at_ += length + 1;
    return {text, length};
  }

  std::span<const uint8_t> body_;
  bool twoBytes_;
  // One cursor serves both passes; emit resets it to 0 before its pass.
  size_t at_ = 0;
};

// Collects the records as games.
class GameCollector : public CheatImageSink {
 public:
  // Relies on the sink order emit keeps (a game before its cheats, a cheat before its codes),
  // since cheat and code append to back().
  explicit GameCollector(std::vector<CheatImageGame>& games) : games_(games) {}
  void game(std::string_view name, size_t cheats) override {
    games_.push_back({std::string(name), {}});
    games_.back().cheats.reserve(cheats);
  }
  void cheat(std::string_view name, size_t codes) override {
    games_.back().cheats.push_back({std::string(name), {}});
    games_.back().cheats.back().codes.reserve(codes);
  }
  void code(const CheatImageCode& code) override { games_.back().cheats.back().codes.push_back(code); }

 private:
  std::vector<CheatImageGame>& games_;
};

}  // namespace

bool CheatImage::build(std::span<const CheatImageGame> games, CountWidth width, std::vector<uint8_t>& image,
                       std::string* error) {
  // Cleared first, so every failure below leaves `image` empty.
  image.clear();
  size_t bodyLength = 0;
  if (!measureBody(games, width, bodyLength, error)) return false;

  std::vector<uint8_t> body;
  // measureBody's length is exact, so the body never reallocates while it is written.
  body.reserve(bodyLength);
  for (const CheatImageGame& game : games) {
    putCount(body, width, game.cheats.size());
    putName(body, keptName(game.name, kMaxGameNameBytes));
    for (const CheatImageCheat& cheat : game.cheats) {
      putCount(body, width, cheat.codes.size());
      putName(body, keptName(cheat.name, kMaxCheatNameBytes));
      for (const CheatImageCode& code : cheat.codes) {
        for (int i = 0; i < 4; ++i) body.push_back(static_cast<uint8_t>(code.address >> (8 * i)));
        body.push_back(static_cast<uint8_t>(code.value));
        body.push_back(static_cast<uint8_t>(code.value >> 8));
      }
    }
  }
  body.insert(body.end(), kEndMarkBytes, 0);

  std::vector<uint8_t> payload;
  Lz77Codec::compress(body, payload);  // the body is within kBufferLimit, far below the 24-bit limit
  // Compression can make the stream longer than the body, so the finished image is checked against
  // the limit too.
  if (kHeaderBytes + payload.size() > kBufferLimit) {
    return fail(error, "the compressed database needs more than " + std::to_string(kBufferLimit) + " bytes");
  }
  image.resize(kHeaderBytes);
  // The payload length includes the LZ77 stream's own header, as the format requires.
  putWord(image, 0, static_cast<uint32_t>(payload.size()));
  putWord(image, 4, static_cast<uint32_t>(body.size()));
  // The 16-bit CRC fills the word's low half, and putWord writes the high half as 0.
  putWord(image, 8, app::crc16(payload));
  image.insert(image.end(), payload.begin(), payload.end());
  return true;
}

bool CheatImage::verify(std::span<const uint8_t> image) {
  if (image.size() < kHeaderBytes) return false;
  // The CRC covers every byte after the header, so bytes beyond the C payload make the check fail.
  return getWord(image, 8) == app::crc16(image.subspan(kHeaderBytes));
}

bool CheatImage::unpack(std::span<const uint8_t> image, std::vector<uint8_t>& body, std::string* error) {
  body.clear();
  if (image.size() < kHeaderBytes) {
    return fail(error, "the image is shorter than its " + std::to_string(kHeaderBytes) + "-byte header");
  }
  const uint32_t bodyLength = getWord(image, 4);
  // U is checked before any allocation, so a damaged header cannot ask for a huge buffer.
  if (bodyLength > kBufferLimit) {
    return fail(error, "the image announces a body of " + std::to_string(bodyLength) + " bytes, more than " +
                           std::to_string(kBufferLimit));
  }
  // A C larger than the bytes present is clamped rather than refused.
  const size_t payloadLength = std::min<size_t>(getWord(image, 0), image.size() - kHeaderBytes);
  // Zero-filled to U, so any bytes the decompressor does not write read as 0.
  body.assign(bodyLength, 0);
  Lz77Codec::decompress(image.subspan(kHeaderBytes, payloadLength), body);
  return true;
}

bool CheatImage::read(std::span<const uint8_t> body, CountWidth width, CheatImageSink& sink, std::string* error) {
  BodyWalker walker(body, width);
  size_t wholeEnd = 0;
  const bool exact = walker.scan(wholeEnd, error);
  // Runs even when scan fails, so a sink receives the whole games before the fault.
  walker.emit(wholeEnd, sink);
  return exact;
}

std::vector<CheatImageGame> CheatImage::parse(std::span<const uint8_t> body, CountWidth width) {
  std::vector<CheatImageGame> games;
  GameCollector collector(games);
  // The result and the reason are both ignored: this parse takes whatever whole games exist.
  read(body, width, collector);
  return games;
}

bool CheatImage::parse(std::span<const uint8_t> body, CountWidth width, std::vector<CheatImageGame>& games,
                       std::string* error) {
  games.clear();
  BodyWalker walker(body, width);
  size_t wholeEnd = 0;
  // The collector runs only after a clean scan, so on failure `games` stays as cleared.
  if (!walker.scan(wholeEnd, error)) return false;
  GameCollector collector(games);
  walker.emit(wholeEnd, collector);
  return true;
}

}  // namespace tovrik::cheats
