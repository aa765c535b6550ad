#pragma once
// The save library's cartridge over the link: identification (0x7C), backup (0x73) and restore
// (0x74), the transfers inside the progress frame "Transferring Save Game". Like the program's
// save commands it sends its commands without the connect step, so a missing cartridge shows
// as the command's own failure.

#include <memory>
#include <optional>

#include "link/command_set.h"

#include "saves/save_cartridge.h"

namespace tovrik::platform {
class Ui;
}

namespace tovrik::cartridge {

class ProgressDisplay;
class ProgressFrame;

class SaveLinkCartridge : public saves::SaveCartridge {
 public:
  SaveLinkCartridge(link::CommandSet& gba, platform::Ui& ui, ProgressDisplay* progress = nullptr);
  ~SaveLinkCartridge() override;

  bool getSaveInfo(saves::CartridgeSave& save) override;
  bool backupSave(const std::filesystem::path& path) override;
  bool restoreSave(std::span<const uint8_t> data, const saves::HeaderBytes& header) override;
  // One "Transferring Save Game" frame around the transfers in between.
  void beginTransfers() override;
  void endTransfers() override;

 private:
  link::CommandSet& gba_;
  platform::Ui& ui_;
  ProgressDisplay* progress_;
  std::unique_ptr<ProgressFrame> held_;
  // The last save information answered: a backup's own identification must match it.
  std::optional<link::SaveInfo> lastInfo_;
};

}  // namespace tovrik::cartridge
