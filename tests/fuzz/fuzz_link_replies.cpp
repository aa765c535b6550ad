// The cartridge's replies are outside input: whatever feature reports the adapter hands back,
// the command set must end every operation with a result, without a crash or a hang. The input
// is cut into 65-byte feature reports (the count byte may claim more than 62); when it runs out
// the adapter has nothing pending, and the read time-outs pass on the manual clock.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "link/cartridge_link.h"
#include "platform/virtual/manual_clock.h"
#include "tests/fuzz/scripted_adapter.h"

namespace {

using namespace tovrik;
using fuzzing::ScriptedCable;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > fuzzing::kMaxInput) return 0;
  ScriptedCable cable(data, size);
  if (!cable.link.port.open()) return 0;
  auto& gba = cable.link.gba;
  uint32_t value = 0;
  gba.GBA_GetLong(value, 0x080000C4);
  std::vector<uint8_t> block;
  gba.GBA_GetBlock(block, 0x08000000, 100);
  std::vector<uint32_t> commands;
  gba.GBA_GetCommsCommands(commands);
  link::SaveInfo info;
  gba.GBA_GetSaveInfo(info);
  gba.GBA_SendBlock(std::vector<uint8_t>(70, 0x11), 0x02000000);
  link::MallocInfo malloc;
  gba.GBA_MallocInfo(1, malloc);
  gba.GBA_UIStatus();
  return 0;
}
