#pragma once
// The cartridge half of the online panel's host, over the main window's cartridge session and
// the save library: the pending firmware handed to the next cheat write, the cartridge copy's
// modified mark, the busy flag, the cable's in-use mark, a downloaded save written into the
// console (the save it replaces kept first) or stored in the library. The shell derives its host from it and adds the view, the
// panel, the progress dialog and the web list.

#include <filesystem>
#include <functional>
#include <string_view>

#include "cartridge/cartridge_session.h"
#include "online/rollout_host.h"
#include "saves/save_cartridge.h"

namespace tovrik::platform {
class SettingsStore;
class Ui;
}

namespace tovrik::online {

class SessionRolloutHost : public RolloutHost {
 public:
  // `afterWrite` runs after a save was stored in `group` (the save library rebuilds its list
  // and opens that group); it may be empty. `settings` gives "BackupBeforeRestore"; without it a
  // save written into the console keeps the one it replaces.
  SessionRolloutHost(cartridge::CartridgeSession& session, saves::SaveCartridge& cartridge, platform::Ui& ui,
                     std::filesystem::path dataRoot, std::function<void(std::string_view group)> afterWrite,
                     const platform::SettingsStore* settings = nullptr);

  void setPendingFirmware(std::vector<uint8_t> image, std::string timestamp, bool forceUpdate) override;
  void clearPendingFirmware() override;
  void clearPendingForceMark() override;
  void markCartridgeModified() override;
  bool takeBusy() override;
  void releaseBusy() override;
  bool takeCable() override;
  void releaseCable() override;
  bool restoreSave(std::span<const uint8_t> header, std::span<const uint8_t> data) override;
  bool storeSave(std::string_view group, std::string_view name, std::span<const uint8_t> file) override;

 private:
  cartridge::CartridgeSession& session_;
  saves::SaveCartridge& cartridge_;
  platform::Ui& ui_;
  std::filesystem::path dataRoot_;
  std::function<void(std::string_view)> afterWrite_;
  const platform::SettingsStore* settings_;
};

}  // namespace tovrik::online
