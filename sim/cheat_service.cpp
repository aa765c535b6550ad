// 0x78, the cheat upload, after acceptance:
//   -> long  capacity of the cheat area in bytes (word 6 - word 4 of the global-offset table,
//            as far as it lies in the flash)
//   <- long  image length; 0 when the PC found it too big, and nothing follows
//   <- the image bytes, in data reports
// The whole image is programmed into the cheat area (erased first) only once all of it has
// arrived, so a broken transfer leaves the old image in place. The usage query 0x7B then reports
// from the new header.

#include <algorithm>
#include <vector>

#include "link/command_ids.h"
#include "sim/cartridge_state.h"
#include "sim/service_handlers.h"
#include "sim/virtual_cartridge.h"

namespace tovrik::sim {
namespace {

constexpr uint8_t kErasedFlash = 0xFF;

// The part of the cheat area that lies in the flash: its offset there and its length.
bool cheatAreaInFlash(const CartridgeState& state, uint32_t& offset, uint32_t& capacity) {
  uint32_t start = 0, end = 0;
  if (!state.cheatArea(start, end) || start < kRomBase || start - kRomBase >= state.flash.size()) return false;
  offset = start - kRomBase;
  capacity = std::min<uint32_t>(end - start, static_cast<uint32_t>(state.flash.size()) - offset);
  return true;
}

DeviceTask updateCheats(VirtualCartridge& c) {
  uint32_t offset = 0, capacity = 0;
  if (!cheatAreaInFlash(c.state(), offset, capacity)) capacity = 0;
  c.sendLong(capacity);
  const uint32_t length = co_await c.readLong();
  if (length == 0 || length > capacity) co_return;
  std::vector<uint8_t> image;
  image.reserve(length);
  while (image.size() < length) {
    const std::vector<uint8_t> bytes = co_await c.readSome(length - image.size());
    image.insert(image.end(), bytes.begin(), bytes.end());
  }
  auto& flash = c.state().flash;
  std::fill(flash.begin() + offset, flash.begin() + offset + capacity, kErasedFlash);
  std::copy(image.begin(), image.end(), flash.begin() + offset);
}

}  // namespace

void installCheatServiceHandlers(VirtualCartridge& cartridge) {
  cartridge.setHandler(link::CMD_UPDATE_CHEATS, updateCheats);
}

}  // namespace tovrik::sim
