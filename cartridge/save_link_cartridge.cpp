/*
 * Adapts the link's save commands to the save library's cartridge interface and remembers the last
 * save information, so that a backup can check its own identification against it. Each transfer
 * opens its own progress frame unless beginTransfers already holds one, which then spans every
 * transfer until endTransfers.
 */
#include "cartridge/save_link_cartridge.h"

#include <optional>

#include "cartridge/progress_display.h"
#include "cartridge/save_backup.h"
#include "cartridge/save_restore.h"
#include "link/checked_memory.h"
#include "link/command_set.h"

namespace tovrik::cartridge {

SaveLinkCartridge::SaveLinkCartridge(link::CommandSet& gba, platform::Ui& ui, ProgressDisplay* progress)
    : gba_(gba), ui_(ui), progress_(progress) {}

SaveLinkCartridge::~SaveLinkCartridge() = default;

bool SaveLinkCartridge::getSaveInfo(saves::CartridgeSave& save) {
  link::SaveInfo info;
  const bool answered = link::checkedGetSaveInfo(gba_, info);
  // Stored even when the command got no answer, so a later backup still has information to compare
  // against.
  lastInfo_ = info;
  save.saveType = info.saveType;
  save.title = info.titleText();
  save.gameId = info.gameId;
  return answered;
}

bool SaveLinkCartridge::backupSave(const std::filesystem::path& path) {
  std::optional<ProgressFrame> frame;
  // A backup without earlier save information asks for it first; the answer is not checked, and
  // whatever came back becomes the identification to match.
  if (!lastInfo_) {
    saves::CartridgeSave save;
    getSaveInfo(save);
  }
  if (!held_) frame.emplace(gba_.meter(), progress_, kTransferringSaveTitle);
  return GBA_BackupSave(gba_, ui_, path, &*lastInfo_);
}

bool SaveLinkCartridge::restoreSave(std::span<const uint8_t> data, const saves::HeaderBytes& header) {
  std::optional<ProgressFrame> frame;
  if (!held_) frame.emplace(gba_.meter(), progress_, kTransferringSaveTitle);
  return GBA_RestoreSave(gba_, ui_, data, header);
}

void SaveLinkCartridge::beginTransfers() {
  if (!held_) held_ = std::make_unique<ProgressFrame>(gba_.meter(), progress_, kTransferringSaveTitle);
}

void SaveLinkCartridge::endTransfers() { held_.reset(); }

}  // namespace tovrik::cartridge
