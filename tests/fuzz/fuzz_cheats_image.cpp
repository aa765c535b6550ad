// Cheat images come from files and from the network: whatever the bytes, verify, unpack and
// parse must stay inside their buffers, and what parse reads must build back to the same games.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "cheats/cheat_image.h"

using tovrik::cheats::CheatImage;
using tovrik::cheats::CheatImageGame;
using tovrik::cheats::CountWidth;

namespace {

bool withinNameLimits(const std::vector<CheatImageGame>& games) {
  for (const auto& game : games) {
    if (game.name.size() > CheatImage::kMaxGameNameBytes) return false;
    for (const auto& cheat : game.cheats) {
      if (cheat.name.size() > CheatImage::kMaxCheatNameBytes) return false;
    }
  }
  return true;
}

void readBack(std::span<const uint8_t> body, CountWidth width) {
  const auto games = CheatImage::parse(body, width);
  if (!withinNameLimits(games)) return;
  std::vector<uint8_t> image;
  if (!CheatImage::build(games, width, image)) return;
  std::vector<uint8_t> again;
  if (!CheatImage::verify(image) || !CheatImage::unpack(image, again) || CheatImage::parse(again, width) != games) {
    __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> image(data, size);
  // Forged CRCs are rare in fuzzed input, so the rest runs whatever verify says.
  (void)CheatImage::verify(image);
  // A fuzzed payload of a few KiB decodes to far less than 64 KiB and the rest of a body stays
  // 0; larger bodies only cost time (a large allocation is slow under the sanitizers). Bodies
  // over the 1 MiB limit still go in: they must be refused.
  if (size >= CheatImage::kHeaderBytes) {
    const uint32_t bodyLength = data[4] | data[5] << 8 | data[6] << 16 | static_cast<uint32_t>(data[7]) << 24;
    if (bodyLength > 64 * 1024 && bodyLength <= CheatImage::kBufferLimit) return 0;
  }
  std::vector<uint8_t> body;
  if (!CheatImage::unpack(image, body)) return 0;
  readBack(body, CountWidth::OneByte);
  readBack(body, CountWidth::TwoBytes);
  // The bytes themselves as a body, so that parse also sees bodies the decoder would not make.
  readBack(image, CountWidth::OneByte);
  readBack(image, CountWidth::TwoBytes);
  return 0;
}
