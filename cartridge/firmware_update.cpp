// The firmware update that rides on a save to the cartridge: compare the versions, put the
// cheats into the new image, copy it into a console buffer, check it by CRC and have the
// cartridge program its flash from there.

#include <algorithm>
#include <system_error>

#include "app/atomic_file.h"
#include "app/local_time.h"
#include "app/crc16.h"
#include "cartridge/cartridge_services.h"
#include "cartridge/firmware_image.h"
#include "link/cartridge_link.h"
#include "link/command_ids.h"
#include "platform/ui.h"

namespace tovrik::cartridge {

using platform::MessageButtons;
using platform::MessageIcon;

namespace {

// "2024-05-01-103000": the local date and time, in a fixed form whatever the locale.
std::string stampNow() { return app::localTimeText("%Y-%m-%d-%H%M%S"); }

}  // namespace

bool CartridgeServices::keepFirmware(uint32_t length) {
  std::vector<uint8_t> present;
  env_.link.meter.progress_start(length);
  const bool read = env_.link.gba.GBA_GetBlock(present, kRomStart, length);
  env_.link.meter.progress_end();
  if (!read || present.size() < length) return false;
  present.resize(length);  // the link reads whole longs
  const std::filesystem::path folder = env_.dataRoot / kKeptFirmwareFolder;
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  // Never over a copy kept before.
  const std::string stem = "firmware-" + stampNow();
  std::filesystem::path target = folder / (stem + ".bin");
  for (int n = 2; std::filesystem::exists(target, ec); ++n) target = folder / (stem + "-" + std::to_string(n) + ".bin");
  if (!app::writeFileAtomically(target, present)) return false;
  keptFirmware_ = target;
  return true;
}

FirmwareOutcome CartridgeServices::flash_firmware(std::vector<uint8_t> image, std::span<const uint8_t> cheat_image,
                                                  FirmwareRefusal& refusal) {
  refusal = FirmwareRefusal::None;

  // An image that is not a whole firmware is never sent: it could leave the cartridge without
  // one that starts.
  const auto layout = locateFirmwareLayout(image);
  if (!layout) {
    env_.ui.messageBox(kFirmwareDamagedMessage, platform::kProgramName, MessageIcon::Warning, MessageButtons::Ok);
    refusal = FirmwareRefusal::ImageDamaged;
    return FirmwareOutcome::Refused;
  }
  const auto imageLength = static_cast<uint32_t>(image.size());

  std::vector<uint8_t> table;
  std::vector<uint8_t> cartridgeInfo;
  if (damagedFlash_) {
    // An earlier attempt of this run left the flash without the firmware that worked: there is
    // nothing to read or compare, and the image is sent again on what was read before it.
    table = damagedFlash_->table;
    cartridgeInfo = damagedFlash_->info;
  } else {
    if (!readCartridgeFirmware(table, cartridgeInfo)) return FirmwareOutcome::NotDone;
    const bool force = session_.firmware && session_.firmware->force_update;
    const std::span<const uint8_t> imageInfo(image.data() + layout->infoOffset, kInfoBlockBytes);
    if (!force && !isNewer(readVersion(imageInfo), readVersion(cartridgeInfo))) return FirmwareOutcome::NotDone;
    const FirmwareOffer offer{readVersion(cartridgeInfo), readVersion(imageInfo),
                              env_.dataRoot.empty() ? std::filesystem::path() : env_.dataRoot / kKeptFirmwareFolder};
    if (env_.confirmFirmware && !env_.confirmFirmware(offer)) return FirmwareOutcome::NotDone;
  }

  const uint64_t flashSize = static_cast<uint64_t>(readLittleLong(cartridgeInfo, kInfoFlashKilobytes)) * 1024;
  const uint32_t cheatStart = readLittleLong(table, 4 * kOffsetTableCheatStartWord);
  const uint32_t cheatEnd = readLittleLong(table, 4 * kOffsetTableCheatEndWord);
  const uint32_t capacity = cheatEnd >= cheatStart ? cheatEnd - cheatStart : 0;
  if (cheat_image.size() > capacity) {
    // Nothing is flashed: the user can delete cheats and save again, the firmware still waits.
    env_.ui.messageBox(kFirmwareCheatsTooBigMessage, "", MessageIcon::Stop, MessageButtons::Ok);
    refusal = FirmwareRefusal::CheatsTooBig;
    return FirmwareOutcome::Refused;
  }

  // The cheats go to the cheat area that the new image records for itself.
  const uint32_t imageCheatStart = readLittleLong(image, layout->tableOffset + 4 * kOffsetTableCheatStartWord);
  const auto cheatOffset = imageOffset(imageCheatStart, static_cast<uint32_t>(cheat_image.size()), imageLength);
  if (!cheatOffset) return FirmwareOutcome::Failed;
  std::copy(cheat_image.begin(), cheat_image.end(), image.begin() + *cheatOffset);
  if (flashSize != imageLength) return FirmwareOutcome::Failed;
  // The firmware that works now is kept before anything replaces it, so that a bad image can be
  // undone; without a copy nothing is flashed.
  if (!env_.dataRoot.empty() && !damagedFlash_ && !keepFirmware(imageLength)) {
    env_.ui.messageBox(kFirmwareNotKeptMessage, platform::kProgramName, MessageIcon::Stop, MessageButtons::Ok);
    refusal = FirmwareRefusal::NotKept;
    return FirmwareOutcome::Refused;
  }

  session_.modified = false;
  // The dialog says what it is doing while the flash is programmed; the frame's sink stays.
  if (env_.progress) env_.progress->open(kUpdatingFirmwareTitle);
  FlashAttempt attempt = writeFirmware(image);
  // A flash an earlier attempt left damaged stays so, however far this one got.
  if (attempt == FlashAttempt::NotStarted && damagedFlash_) attempt = FlashAttempt::Damaged;
  if (attempt == FlashAttempt::Damaged &&
      env_.ui.messageBox(kFirmwareNotVerifiedQuestion, platform::kProgramName, MessageIcon::Warning,
                         MessageButtons::OkCancel) == platform::MessageAnswer::Ok) {
    attempt = writeFirmware(image);
    // The flash no longer holds the firmware that worked, whatever stopped the second attempt.
    if (attempt == FlashAttempt::NotStarted) attempt = FlashAttempt::Damaged;
    if (attempt == FlashAttempt::Damaged) {
      env_.ui.messageBox(kFirmwareNotVerifiedMessage, platform::kProgramName, MessageIcon::Stop, MessageButtons::Ok);
    }
  }
  if (env_.progress) env_.progress->close();
  switch (attempt) {
    case FlashAttempt::Verified: damagedFlash_.reset(); return FirmwareOutcome::Updated;
    case FlashAttempt::NotStarted: return FirmwareOutcome::Failed;
    case FlashAttempt::Damaged: break;
  }
  if (!damagedFlash_) damagedFlash_ = DamagedFlash{table, cartridgeInfo};
  // The image stays pending and the database unsaved, so that the next save sends it again.
  session_.modified = true;
  return FirmwareOutcome::NotVerified;
}

// Steps between pausing and resuming the game: the cartridge's global-offset table and its
// firmware information block.
bool CartridgeServices::readCartridgeFirmware(std::vector<uint8_t>& table, std::vector<uint8_t>& info) {
  link::CommandSet& gba = env_.link.gba;
  if (!pauseGame()) return false;
  uint32_t vectorTable = 0;
  bool read = gba.GBA_GetLong(vectorTable, kVectorTableAddressPointer) && vectorTable >= kVectorTableLowest &&
              vectorTable <= kVectorTableHighest && gba.GBA_GetBlock(table, vectorTable, kOffsetTableBytes);
  if (read) {
    const uint32_t infoAddress = readLittleLong(table, 4 * kOffsetTableInfoWord);
    read = infoAddress >= kVectorTableLowest && infoAddress <= kVectorTableHighest &&
           gba.GBA_GetBlock(info, infoAddress, kInfoBlockBytes);
  }
  resumeGame();
  return read;
}

CartridgeServices::FlashAttempt CartridgeServices::writeFirmware(std::span<const uint8_t> image) {
  link::CommandSet& gba = env_.link.gba;
  const auto imageLength = static_cast<uint32_t>(image.size());
  if (!pauseGame()) return FlashAttempt::NotStarted;
  if (!gba.GBA_ReadyForFlash()) {
    resumeGame();
    return FlashAttempt::NotStarted;
  }
  uint32_t buffer = 0;
  // An allocation at address 0 is the cartridge saying that nothing fits.
  if (!gba.GBA_Malloc(link::kRegionXram, buffer, imageLength) || buffer == 0) {
    resumeGame();
    return FlashAttempt::NotStarted;
  }
  const uint16_t imageCrc = app::crc16(image);
  env_.link.meter.progress_start(imageLength);
  uint32_t crc = 0;
  const bool programming = gba.GBA_SendBlock(image, buffer) && gba.GBA_GetCRC(buffer, imageLength, crc) &&
                           crc == imageCrc && gba.GBA_ProgramFlash(buffer, kRomStart, imageLength);
  env_.link.meter.progress_end();
  if (programming) {
    // Only the flash read back tells whether it took the image: the program command's
    // arguments carry no check, and one damaged bit programs the flash from elsewhere.
    uint32_t flashed = 0;
    if (gba.GBA_GetCRC(kRomStart, imageLength, flashed) && flashed == imageCrc) {
      return FlashAttempt::Verified;  // the cartridge restarts; the game is not resumed
    }
  }
  gba.GBA_Free(link::kRegionXram, buffer);
  resumeGame();
  return programming ? FlashAttempt::Damaged : FlashAttempt::NotStarted;
}

}  // namespace tovrik::cartridge
