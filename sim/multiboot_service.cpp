// 0x79, the multiboot upload, after acceptance:
//   <- long  file length
//   <- the file's bytes, in data reports
// Nothing goes back. The console loads the program into its external work RAM from 0x02000000;
// bytes beyond its 256 KiB are taken and dropped.

#include <vector>

#include "link/command_ids.h"
#include "sim/cartridge_state.h"
#include "sim/service_handlers.h"
#include "sim/virtual_cartridge.h"

namespace tovrik::sim {
namespace {

DeviceTask uploadMultiboot(VirtualCartridge& c) {
  const uint32_t length = co_await c.readLong();
  uint32_t received = 0;
  while (received < length) {
    const std::vector<uint8_t> bytes = co_await c.readSome(length - received);
    for (uint8_t byte : bytes) c.state().write(kXramBase + received++, byte);
  }
}

}  // namespace

void installMultibootServiceHandlers(VirtualCartridge& cartridge) {
  cartridge.setHandler(link::CMD_UPLOAD_MULTIBOOT, uploadMultiboot);
}

}  // namespace tovrik::sim
