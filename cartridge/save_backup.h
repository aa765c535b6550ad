#pragma once
// The save backup (command 0x73): identifies the inserted game's save memory, reads it whole and
// writes it as a save file. Exchange after acceptance (cartridge to PC):
//   byte   save type            (0 none, 1..6, anything else unidentified; nothing follows
//                                for 0 or an unidentified type)
//   12     game title
//   word   game identifier
//   word   flash chip id
//   word   CRC-16 of the data   (type 6: of the first 64 KiB half)
//   bytes  the data             (type 6: the first half)
//   type 6 only: word CRC-16 of the second half, then the second half
// Diagnostic lines name each step; the caller opens the progress frame around the call.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace tovrik::link {
class CommandSet;
struct SaveInfo;
}
namespace tovrik::platform {
class Ui;
}

namespace tovrik::cartridge {

struct FlashChip {
  uint16_t id;  // manufacturer byte, then device byte
  std::string_view chip;
  std::string_view detectedLine;
  bool backupStored;
};

inline constexpr std::array<FlashChip, 5> kFlashChips{{
    {0xBFD4, "SST 39VF512", "SST 39VF512 FLASH chip detected\n", true},
    {0x1F3D, "ATMEL AT29LV512", "ATMEL AT29LV512 FLASH chip detected\n", true},
    {0xC21C, "MACRONIX MX29L512", "MACRONIX MX29L512 FLASH chip detected\n", true},
    {0x321B, "Panasonic MN63F805MNP", "Panasonic MN63F805MNP FLASH chip detected\n", false},
    {0xC209, "MACRONIX MX29L010TC", "MACRONIX MX29L010TC FLASH chip detected\n", false},
}};

constexpr const FlashChip* findFlashChip(uint32_t id) {
  for (const auto& chip : kFlashChips) {
    if (chip.id == id) return &chip;
  }
  return nullptr;
}

// findFlashChip takes the first row with an id: no id may have two.
constexpr bool flashChipIdsUnique() {
  for (size_t i = 0; i < kFlashChips.size(); ++i) {
    for (size_t j = i + 1; j < kFlashChips.size(); ++j) {
      if (kFlashChips[i].id == kFlashChips[j].id) return false;
    }
  }
  return true;
}
static_assert(flashChipIdsUnique());

inline constexpr std::string_view kBackupNotSupportedMessage =
    "Backup of this type of savegame is not currently supported\n\nPlease visit the website by clicking the "
    "'Internet' button\nand check for the latest version of the software.";
inline constexpr std::string_view kSorryCaption = "Sorry!";

// Reads the inserted game's save into a save file at `path` (header and data). False when the
// command is refused, there is no save or an unidentified one, a byte does not arrive, a CRC
// differs (the file is then left empty) or the chip's backups are not stored (no file; the
// user is told).
// With `expected` (the save information read just before), an identification that differs from
// it in type, title or game identifier fails the backup before the file is opened: those bytes
// carry no CRC, and a damaged one would file the save under another game. The identification
// (the flash chip id with it) is then read once more and must agree, or the backup fails.
bool GBA_BackupSave(link::CommandSet& gba, platform::Ui& ui, const std::filesystem::path& path,
                    const link::SaveInfo* expected = nullptr);

// What the backup exchange tells of the save before its data.
struct SaveIdentity {
  uint32_t saveType = 0;
  std::string title;
  uint32_t gameId = 0;
  uint32_t chipId = 0;
};

// The identification of the backup exchange, the flash chip id included (the save information
// command has none): the whole save is read, since the exchange has no other end, and nothing is
// stored or shown. No CRC covers it, so it is read in two exchanges that must agree. False as for
// GBA_BackupSave, or when the two differ; a save of a chip whose backups are not stored is
// identified all the same.
bool GBA_ReadSaveIdentity(link::CommandSet& gba, SaveIdentity& identity);

}  // namespace tovrik::cartridge
