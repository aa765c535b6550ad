/*
 * Carries out the online panel's cartridge-side requests by writing straight into the shared
 * CartridgeSession and by handing save work to SaveCartridge and the save library. The firmware,
 * modified, busy and cable calls each touch only session state. restoreSave and storeSave go
 * through the cartridge and the data folder under dataRoot_. The session, cartridge and ui are
 * held by reference, not owned, so they must outlive the host.
 */
#include "online/session_rollout_host.h"

#include <algorithm>

#include "saves/save_file.h"
#include "saves/save_library.h"

namespace tovrik::online {

SessionRolloutHost::SessionRolloutHost(cartridge::CartridgeSession& session, saves::SaveCartridge& cartridge,
                                       platform::Ui& ui, std::filesystem::path dataRoot,
                                       std::function<void(std::string_view group)> afterWrite,
                                       const platform::SettingsStore* settings)
    : session_(session),
      cartridge_(cartridge),
      ui_(ui),
      dataRoot_(std::move(dataRoot)),
      afterWrite_(std::move(afterWrite)),
      settings_(settings) {}

// A new pending firmware replaces any earlier one.
void SessionRolloutHost::setPendingFirmware(std::vector<uint8_t> image, std::string timestamp, bool forceUpdate) {
  session_.firmware = cartridge::PendingFirmware{std::move(image), std::move(timestamp), forceUpdate};
}

void SessionRolloutHost::clearPendingFirmware() { session_.firmware.reset(); }

void SessionRolloutHost::clearPendingForceMark() {
  // With no pending firmware there is nothing to unmark.
  if (session_.firmware) session_.firmware->force_update = false;
}

void SessionRolloutHost::markCartridgeModified() { session_.modified = true; }

// Returns true when the busy state could not be entered, the opposite sense of try_enter_busy.
bool SessionRolloutHost::takeBusy() { return !session_.try_enter_busy(); }

void SessionRolloutHost::releaseBusy() { session_.leave_busy(); }

bool SessionRolloutHost::takeCable() { return session_.take_device_in_use(); }

void SessionRolloutHost::releaseCable() { session_.release_device_in_use(); }

bool SessionRolloutHost::restoreSave(std::span<const uint8_t> header, std::span<const uint8_t> data) {
  // Only a header of exactly kHeaderSize bytes fits the fixed HeaderBytes array; any other size
  // fails before any transfer begins.
  if (header.size() != saves::kHeaderSize) return false;
  saves::HeaderBytes bytes{};
  std::copy(header.begin(), header.end(), bytes.begin());
  // The backup kept first and the restore are one transfer for the user.
  cartridge_.beginTransfers();
  // If keeping the old save fails, && skips the restore; endTransfers then runs either way,
  // closing the transfer opened above.
  const bool restored = saves::keepSaveBeforeRestore(cartridge_, ui_, saves::SaveHeader::parse(bytes),
                                                     "the downloaded save", saves::restoreOptions(settings_, dataRoot_)) &&
                        cartridge_.restoreSave(data, bytes);
  cartridge_.endTransfers();
  return restored;
}

bool SessionRolloutHost::storeSave(std::string_view group, std::string_view name, std::span<const uint8_t> file) {
  if (!saves::SaveFile::write(dataRoot_, group, name, file, ui_)) return false;
  // The callback runs only after a successful write and only when one was given.
  if (afterWrite_) afterWrite_(group);
  return true;
}

}  // namespace tovrik::online
