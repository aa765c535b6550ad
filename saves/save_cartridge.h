#pragma once
// What the save library asks of the cartridge: the identification of the inserted game's save,
// a backup into a file and a restore. The cartridge services implement it over the link; tests
// hand in a scripted one.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "saves/save_file.h"

namespace tovrik::saves {

struct CartridgeSave {
  uint32_t saveType = 0;  // 0: no save (also when the command was refused)
  std::string title;      // at most 12 characters; empty when the cartridge did not answer
  uint32_t gameId = 0;
};

class SaveCartridge {
 public:
  virtual ~SaveCartridge() = default;
  // The identification only; a refused command leaves `save` as "no save" and gives false.
  virtual bool getSaveInfo(CartridgeSave& save) = 0;
  // Reads the whole save into a save file at `path` (header and data), with the transfer
  // shown as "Transferring Save Game".
  virtual bool backupSave(const std::filesystem::path& path) = 0;
  // Writes a save back with verification; true also when the user was told the save type
  // cannot be restored.
  virtual bool restoreSave(std::span<const uint8_t> data, const HeaderBytes& header) = 0;
  // Between these, the transfers of one command (the backup kept before a restore, then the
  // restore) are shown as one transfer. By default nothing happens.
  virtual void beginTransfers() {}
  virtual void endTransfers() {}
};

}  // namespace tovrik::saves
