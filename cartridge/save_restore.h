#pragma once
// The save restore (command 0x74): writes a save file's data back into the inserted game's save
// memory with verification. Exchange after acceptance:
//   cart -> PC  word    game identifier of the inserted game
//   PC -> cart  byte    0xFF to go on, 0x00 to refuse (nothing more after a refusal)
//   PC -> cart  byte    save type from the header
//   PC -> cart  word    flash chip id from the header
//   PC -> cart  word    CRC-16 of the data
//   PC -> cart  bytes   the data, in data reports of 62 bytes
//   cart -> PC  word    CRC-16 of the data as received
//   cart -> PC  3 longs only when that word equals the CRC sent; the third is the verify result
//   cart -> PC  word    CRC-16 of the save memory read back after writing
// The caller opens the progress frame around the call.

#include <cstdint>
#include <span>
#include <string_view>

#include "saves/save_file.h"

namespace tovrik::link {
class CommandSet;
}
namespace tovrik::platform {
class Ui;
}

namespace tovrik::cartridge {

inline constexpr std::string_view kRestoreNotSupportedMessage =
    "Restoring this type of savegame is not currently supported\n\nPlease visit the website by clicking the "
    "'Internet' button\nand check for the latest version of the software.";

// True when the save was written and verified, or when it is a 1M FLASH save and the user was
// told it cannot be restored (nothing is sent then). False on every failure; nothing is sent
// when the header's save type is unknown or its data length differs from the type's size or
// from the data supplied.
bool GBA_RestoreSave(link::CommandSet& gba, platform::Ui& ui, std::span<const uint8_t> data,
                     const saves::HeaderBytes& header);

}  // namespace tovrik::cartridge
