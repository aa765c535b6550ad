#include "cartridge/save_link_cartridge.h"

#include "cartridge/progress_display.h"
#include "cartridge/save_backup.h"
#include "cartridge/save_restore.h"
#include "link/command_set.h"

namespace tovrik::cartridge {

bool SaveLinkCartridge::getSaveInfo(saves::CartridgeSave& save) {
  link::SaveInfo info;
  const bool answered = gba_.GBA_GetSaveInfo(info);
  save.saveType = info.saveType;
  save.title = info.titleText();
  save.gameId = info.gameId;
  return answered;
}

bool SaveLinkCartridge::backupSave(const std::filesystem::path& path) {
  ProgressFrame frame(gba_.meter(), progress_, kTransferringSaveTitle);
  return GBA_BackupSave(gba_, ui_, path);
}

bool SaveLinkCartridge::restoreSave(std::span<const uint8_t> data, const saves::HeaderBytes& header) {
  ProgressFrame frame(gba_.meter(), progress_, kTransferringSaveTitle);
  return GBA_RestoreSave(gba_, ui_, data, header);
}

}  // namespace tovrik::cartridge
