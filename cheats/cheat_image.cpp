#include "cheats/cheat_image.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "app/crc16.h"
#include "cheats/lz77_codec.h"

namespace tovrik::cheats {
namespace {

constexpr size_t kCodeBytes = 6;
constexpr size_t kEndMarkBytes = 4;

size_t countBytes(CountWidth width) { return width == CountWidth::OneByte ? 1 : 2; }
size_t maxCount(CountWidth width) { return width == CountWidth::OneByte ? 0xFF : 0xFFFF; }

std::string_view keptName(const std::string& name, size_t limit) {
  return std::string_view(name).substr(0, std::min(name.size(), limit));
}

void putWord(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t getWord(std::span<const uint8_t> bytes, size_t at) {
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value |= static_cast<uint32_t>(bytes[at + i]) << (8 * i);
  return value;
}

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
  length = kEndMarkBytes;
  for (const CheatImageGame& game : games) {
    const std::string_view gameName = keptName(game.name, CheatImage::kMaxGameNameBytes);
    if (gameName.empty()) return fail(error, "a game has an empty name, which would end the database there");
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
      if (length > CheatImage::kBufferLimit) break;
    }
    if (length > CheatImage::kBufferLimit) {
      return fail(error, "the database needs more than " + std::to_string(CheatImage::kBufferLimit) +
                             " bytes before compression");
    }
  }
  return true;
}

void putCount(std::vector<uint8_t>& body, CountWidth width, size_t count) {
  if (width == CountWidth::TwoBytes) body.push_back(static_cast<uint8_t>(count >> 8));
  body.push_back(static_cast<uint8_t>(count));
}

void putName(std::vector<uint8_t>& body, std::string_view name) {
  body.insert(body.end(), name.begin(), name.end());
  body.push_back(0);
}

// Reads the body front to back; every read says whether the bytes were there.
class BodyReader {
 public:
  BodyReader(std::span<const uint8_t> body, CountWidth width) : body_(body), width_(width) {}

  std::optional<size_t> count() {
    const size_t bytes = countBytes(width_);
    if (body_.size() - at_ < bytes) return std::nullopt;
    size_t value = body_[at_++];
    if (width_ == CountWidth::TwoBytes) value = value << 8 | body_[at_++];
    return value;
  }

  std::optional<std::string> name() {
    const auto rest = body_.subspan(at_);
    const auto end = std::find(rest.begin(), rest.end(), uint8_t{0});
    if (end == rest.end()) return std::nullopt;
    std::string text(rest.begin(), end);
    at_ += text.size() + 1;
    return text;
  }

  size_t offset() const { return at_; }

  std::optional<CheatImageCode> code() {
    if (body_.size() - at_ < kCodeBytes) return std::nullopt;
    CheatImageCode code;
    code.address = getWord(body_, at_);
    code.value = static_cast<uint16_t>(body_[at_ + 4] | body_[at_ + 5] << 8);
    at_ += kCodeBytes;
    return code;
  }

 private:
  std::span<const uint8_t> body_;
  CountWidth width_;
  size_t at_ = 0;
};

// One game record; nothing when the body ends inside it.
std::optional<CheatImageGame> readGame(BodyReader& reader, size_t cheats, std::string name) {
  CheatImageGame game;
  game.name = std::move(name);
  for (size_t c = 0; c < cheats; ++c) {
    const auto codes = reader.count();
    if (!codes) return std::nullopt;
    auto cheatName = reader.name();
    if (!cheatName) return std::nullopt;
    CheatImageCheat cheat;
    cheat.name = std::move(*cheatName);
    for (size_t k = 0; k < *codes; ++k) {
      const auto code = reader.code();
      if (!code) return std::nullopt;
      cheat.codes.push_back(*code);
    }
    game.cheats.push_back(std::move(cheat));
  }
  return game;
}

// Reads the games of `body` into `games` up to the first game with an empty name or the first
// record the body cuts short. True when that game is the end mark and the body ends with it.
bool readBody(std::span<const uint8_t> body, CountWidth width, std::vector<CheatImageGame>& games,
              std::string* error) {
  BodyReader reader(body, width);
  const auto endsInside = [&](std::string where) {
    std::string message = "the body ends inside ";
    message += where;
    message += ", after ";
    message += std::to_string(games.size());
    message += games.size() == 1 ? " whole game" : " whole games";
    return fail(error, std::move(message));
  };
  for (;;) {
    const size_t start = reader.offset();
    const auto cheats = reader.count();
    auto name = cheats ? reader.name() : std::nullopt;
    if (!name) {
      const auto rest = body.subspan(start);
      if (std::all_of(rest.begin(), rest.end(), [](uint8_t b) { return b == 0; })) return endsInside("its end mark");
      return endsInside("the record at byte " + std::to_string(start));
    }
    if (name->empty()) {
      const auto mark = body.subspan(start);
      if (mark.size() < kEndMarkBytes) return endsInside("its end mark");
      if (std::any_of(mark.begin(), mark.begin() + kEndMarkBytes, [](uint8_t b) { return b != 0; })) {
        return fail(error, "the record at byte " + std::to_string(start) +
                               " has an empty game name but is not the end mark of four 0 bytes");
      }
      if (mark.size() > kEndMarkBytes) {
        return fail(error, std::to_string(mark.size() - kEndMarkBytes) + " bytes follow the end mark at byte " +
                               std::to_string(start));
      }
      return true;
    }
    std::string gameName = *name;
    auto game = readGame(reader, *cheats, std::move(*name));
    if (!game) return endsInside("game \"" + gameName + "\"");
    games.push_back(std::move(*game));
  }
}

}  // namespace

bool CheatImage::build(std::span<const CheatImageGame> games, CountWidth width, std::vector<uint8_t>& image,
                       std::string* error) {
  image.clear();
  size_t bodyLength = 0;
  if (!measureBody(games, width, bodyLength, error)) return false;

  std::vector<uint8_t> body;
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
  if (kHeaderBytes + payload.size() > kBufferLimit) {
    return fail(error, "the compressed database needs more than " + std::to_string(kBufferLimit) + " bytes");
  }
  image.resize(kHeaderBytes);
  putWord(image, 0, static_cast<uint32_t>(payload.size()));
  putWord(image, 4, static_cast<uint32_t>(body.size()));
  putWord(image, 8, app::crc16(payload));
  image.insert(image.end(), payload.begin(), payload.end());
  return true;
}

bool CheatImage::verify(std::span<const uint8_t> image) {
  if (image.size() < kHeaderBytes) return false;
  return getWord(image, 8) == app::crc16(image.subspan(kHeaderBytes));
}

bool CheatImage::unpack(std::span<const uint8_t> image, std::vector<uint8_t>& body, std::string* error) {
  body.clear();
  if (image.size() < kHeaderBytes) {
    return fail(error, "the image is shorter than its " + std::to_string(kHeaderBytes) + "-byte header");
  }
  const uint32_t bodyLength = getWord(image, 4);
  if (bodyLength > kBufferLimit) {
    return fail(error, "the image announces a body of " + std::to_string(bodyLength) + " bytes, more than " +
                           std::to_string(kBufferLimit));
  }
  const size_t payloadLength = std::min<size_t>(getWord(image, 0), image.size() - kHeaderBytes);
  body.assign(bodyLength, 0);
  Lz77Codec::decompress(image.subspan(kHeaderBytes, payloadLength), body);
  return true;
}

std::vector<CheatImageGame> CheatImage::parse(std::span<const uint8_t> body, CountWidth width) {
  std::vector<CheatImageGame> games;
  readBody(body, width, games, nullptr);
  return games;
}

bool CheatImage::parse(std::span<const uint8_t> body, CountWidth width, std::vector<CheatImageGame>& games,
                       std::string* error) {
  games.clear();
  if (readBody(body, width, games, error)) return true;
  games.clear();
  return false;
}

}  // namespace tovrik::cheats
