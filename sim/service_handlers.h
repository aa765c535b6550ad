#pragma once
// The cartridge side of the service exchanges that move whole images: the cheat upload (0x78,
// sim/cheat_service.cpp) and the multiboot upload (0x79, sim/multiboot_service.cpp).

namespace tovrik::sim {

class VirtualCartridge;

void installCheatServiceHandlers(VirtualCartridge& cartridge);
void installMultibootServiceHandlers(VirtualCartridge& cartridge);
// The save backup (0x73) and restore (0x74), sim/save_service.cpp.
void installSaveServiceHandlers(VirtualCartridge& cartridge);

}  // namespace tovrik::sim
