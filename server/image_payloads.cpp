#include "server/image_payloads.h"

#include "cheats/cheat_image.h"
#include "cheats/lz77_codec.h"

namespace tovrik::server {

bool firmwareStream(const std::vector<uint8_t>& raw, std::vector<uint8_t>& stream, std::string& error) {
  if (raw.size() != kFirmwareSize) {
    error = "a firmware image is 131072 bytes, this one is " + std::to_string(raw.size());
    return false;
  }
  if (!cheats::Lz77Codec::compress(raw, stream)) {
    error = "the firmware image could not be compressed";
    return false;
  }
  // The client decodes into a buffer of exactly this size: make sure the stream gives it back.
  std::vector<uint8_t> check(kFirmwareSize, 0);
  if (cheats::Lz77Codec::decompress(stream, check) != kFirmwareSize || check != raw) {
    stream.clear();
    error = "the compressed firmware does not decode to the image";
    return false;
  }
  return true;
}

bool checkCheatList(const std::vector<uint8_t>& image, std::string& error) {
  if (!cheats::CheatImage::verify(image)) {
    error = "not a cheat image: it is too short or its CRC does not match";
    return false;
  }
  std::vector<uint8_t> body;
  if (!cheats::CheatImage::unpack(image, body, &error)) {
    error = "not a cheat image: " + error;
    return false;
  }
  // Read with two-byte counts and written again, the games must give the same body: an image
  // with one-byte counts, or a damaged one, does not.
  std::vector<cheats::CheatImageGame> games = cheats::CheatImage::parse(body, cheats::CountWidth::TwoBytes);
  std::vector<uint8_t> rebuilt, rebuiltBody;
  std::string ignored;
  if (!cheats::CheatImage::build(games, cheats::CountWidth::TwoBytes, rebuilt, &ignored) ||
      !cheats::CheatImage::unpack(rebuilt, rebuiltBody, &ignored) || rebuiltBody != body) {
    error = "not a cheat list with two-byte counts";
    return false;
  }
  return true;
}

}  // namespace tovrik::server
