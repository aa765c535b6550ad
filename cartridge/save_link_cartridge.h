#pragma once
// The save library's cartridge over the link: identification (0x7C), backup (0x73) and restore
// (0x74), the transfers inside the progress frame "Transferring Save Game". Like the program's
// save commands it sends its commands without the connect step, so a missing cartridge shows
// as the command's own failure.

#include "saves/save_cartridge.h"

namespace tovrik::link {
class CommandSet;
}
namespace tovrik::platform {
class Ui;
}

namespace tovrik::cartridge {

class ProgressDisplay;

class SaveLinkCartridge : public saves::SaveCartridge {
 public:
  SaveLinkCartridge(link::CommandSet& gba, platform::Ui& ui, ProgressDisplay* progress = nullptr)
      : gba_(gba), ui_(ui), progress_(progress) {}

  bool getSaveInfo(saves::CartridgeSave& save) override;
  bool backupSave(const std::filesystem::path& path) override;
  bool restoreSave(std::span<const uint8_t> data, const saves::HeaderBytes& header) override;

 private:
  link::CommandSet& gba_;
  platform::Ui& ui_;
  ProgressDisplay* progress_;
};

}  // namespace tovrik::cartridge
