// The cartridge's replies are outside input for the cartridge services too: whatever the
// adapter hands back while the cheat database is read, a firmware update runs and the cheats
// are written back, each step must end with a result, without a crash, a hang or an oversized
// read. The input is cut into 65-byte feature reports; when it runs out the adapter has nothing
// pending, and the read time-outs pass on the manual clock. The seeds are the replies of the
// virtual cartridge to `cart firmware` with the image built below (updated, and not newer).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "cartridge/headless_session.h"
#include "link/cartridge_link.h"
#include "platform/virtual/manual_clock.h"
#include "platform/virtual/memory_settings_store.h"
#include "tests/fuzz/scripted_adapter.h"

namespace {

using namespace tovrik;
using fuzzing::ScriptedCable;

void putLong(std::vector<uint8_t>& bytes, uint32_t offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// A whole firmware image: vector table at 0x08000200, information block at 0x08000100 (version
// 2.0.0, 128 KB of flash), cheat area from 0x08010000 to 0x08020000.
std::vector<uint8_t> firmwareImage() {
  std::vector<uint8_t> image(0x20000, 0);
  putLong(image, 0xC4, 0x08000200);
  putLong(image, 0x200, 0x08000100);
  putLong(image, 0x210, 0x08010000);
  putLong(image, 0x218, 0x08020000);
  image[0x100 + 0x4E] = 2;
  putLong(image, 0x100 + 0x50, 128);
  return image;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > fuzzing::kMaxInput) return 0;
  ScriptedCable cable(data, size);
  if (!cable.link.port.open()) return 0;
  platform::MemorySettingsStore settings;
  cartridge::HeadlessSession headless(cable.link, cable.ui, settings);
  headless.session.cable_present = true;
  if (headless.services.refresh_cartridge_pane()) {
    static const std::vector<uint8_t> image = firmwareImage();
    headless.session.firmware = cartridge::PendingFirmware{image, std::nullopt, false};
    headless.session.modified = true;
    headless.services.save_to_cartridge();
  }
  headless.services.shutDown();
  return 0;
}
