// Reading the cartridge's cheat database into the cartridge pane, and writing it back.

#include <algorithm>

#include "app/byte_order.h"
#include "app/crc16.h"
#include "cartridge/cartridge_services.h"
#include "cartridge/firmware_image.h"
#include "cheats/cheat_database.h"
#include "cheats/cheat_image.h"
#include "link/cartridge_link.h"
#include "link/checked_memory.h"
#include "link/command_ids.h"
#include "platform/list_view.h"
#include "platform/settings_store.h"
#include "platform/ui.h"

namespace tovrik::cartridge {
namespace {

using platform::MessageButtons;
using platform::MessageIcon;

}  // namespace

void CartridgeServices::showCopy() {
  env_.cartridgeCheats.currentImage = *session_.cartridge_copy;
  env_.cartridgeCheats.loadRecords(cheats::CheatImage::parse(*session_.cartridge_copy, cheats::CountWidth::OneByte),
                                   true);
  env_.cartridgeCheats.refreshList(env_.cartridgePane);
}

bool CartridgeServices::refresh_cartridge_pane() {
  if (!ensure_connected()) return false;
  if (env_.showCartridgeSave && env_.showCartridgeSave()) return true;
  bool shown = false;
  {
    ProgressFrame frame(env_.link.meter, env_.progress, kReadingCheatsTitle);
    env_.cartridgePane.setShown(false);
    env_.cartridgePane.clear();
    env_.statsPane.clear();
    session_.cheat_memory_percent = env_.link.gba.GBA_CheatMemoryUsage();
    if (env_.redrawMemoryBar) env_.redrawMemoryBar();
    if (session_.cartridge_copy) {
      // The cartridge is read once per run; later refreshes show the copy.
      showCopy();
      shown = true;
    } else if (pauseGame()) {
      shown = readCartridgeImage();
      resumeGame();
    }
  }
  env_.cartridgePane.setShown(true);
  if (env_.repaint) env_.repaint();
  return shown;
}

// Steps between pausing and resuming the game; false leaves no copy behind. Every read is
// checked against the cartridge's CRC of the range it meant (link/checked_memory.h), so a
// damaged address or length cannot pass for the cartridge's database.
bool CartridgeServices::readCartridgeImage() {
  link::CommandSet& gba = env_.link.gba;
  link::Diagnostics& lines = env_.link.diagnostics;
  uint32_t vectorTable = 0;
  if (!link::checkedGetLong(gba, vectorTable, kVectorTableAddressPointer)) return false;
  if (vectorTable < kVectorTableLowest || vectorTable > kVectorTableHighest) {
    lines.write("Vector table address appears corrupt - aborting\n");
    return false;
  }
  std::vector<uint8_t> table;
  if (!link::checkedGetBlock(gba, table, vectorTable, kOffsetTableBytes)) {
    lines.write("Error retrieving global-offset table\n");
    return false;
  }
  const uint32_t cheatStart = app::readLittleLong(table, link::offsetTableWord(kOffsetTableCheatStartWord));
  const uint32_t cheatEnd = app::readLittleLong(table, link::offsetTableWord(kOffsetTableCheatEndWord));
  std::vector<uint8_t> header;
  if (!link::checkedGetBlock(gba, header, cheatStart, cheats::CheatImage::kHeaderBytes)) {
    lines.write("unable to download fcd header\n");
    return false;
  }
  const uint32_t payloadLength = app::readLittleLong(header, 0);
  const uint64_t imageLength = static_cast<uint64_t>(payloadLength) + cheats::CheatImage::kHeaderBytes;
  const uint32_t capacity = cheatEnd >= cheatStart ? cheatEnd - cheatStart : 0;
  lines.print("Cheats at 0x%08X ~= %d bytes max capacity\n", cheatStart, static_cast<int>(cheatEnd - cheatStart));
  lines.print("only %i bytes used\n", static_cast<int>(imageLength));
  // A header that claims more than the cheat area holds (or than any image may be) cannot
  // describe a real image: refused before anything that long is read.
  if (imageLength > capacity || imageLength > cheats::CheatImage::kBufferLimit) {
    env_.ui.messageBox(kCorruptDatabaseMessage, kCorruptDatabaseCaption, MessageIcon::None, MessageButtons::Ok);
    return false;
  }
  const auto length = static_cast<uint32_t>(imageLength);
  std::vector<uint8_t> image;
  env_.link.meter.progress_start(length);
  const bool read = link::checkedGetBlock(gba, image, cheatStart, length);
  env_.link.meter.progress_end();
  if (!read) {
    lines.write("unable to download cheats from cart\n");
    return false;
  }
  std::vector<uint8_t> body;
  if (payloadLength == 0) {
    // An empty area would replace every cheat the user keeps: it is believed only when the
    // cartridge says so twice (the image read of an empty area is its header once more).
    if (app::readLittleLong(image, 0) != 0) {
      lines.write("unable to download cheats from cart\n");
      return false;
    }
    // Nothing to decode, whatever its CRC field says.
    body.assign(kEmptyCopyBytes, 0);
  } else if (!cheats::CheatImage::verify(image) || !cheats::CheatImage::unpack(image, body)) {
    env_.ui.messageBox(kCorruptDatabaseMessage, kCorruptDatabaseCaption, MessageIcon::None, MessageButtons::Ok);
    return false;
  }
  session_.cartridge_copy = std::move(body);
  showCopy();
  return true;
}

UpdateCheatsResult CartridgeServices::GBA_UpdateCheats(std::span<const uint8_t> image) {
  link::UsbHidPort& port = env_.link.port;
  link::ProgressMeter& meter = env_.link.meter;
  // 0x78 -> long capacity; <- long length (0 when too big), then the image in data reports.
  if (!env_.link.gba.SendCommand(link::CMD_UPDATE_CHEATS)) return UpdateCheatsResult::Failed;
  uint32_t capacity = 0;
  lastCapacity_.reset();
  if (!port.get_long(capacity)) {
    // The command may have arrived as another one that now waits for a length (the multiboot
    // upload does): a length of 0 ends it, as it ends this upload, and leaves nothing behind.
    port.send_long(0);
    return UpdateCheatsResult::Failed;
  }
  lastCapacity_ = capacity;
  const auto length = static_cast<uint32_t>(image.size());
  if (image.size() > capacity) {
    env_.link.diagnostics.write("Cheat file too big\n");
    port.send_long(0);
    return UpdateCheatsResult::TooBig;
  }
  if (!port.send_long(length)) return UpdateCheatsResult::Failed;
  meter.progress_start(length);
  bool written = true;
  for (size_t sent = 0; sent < image.size() && written;) {
    const size_t piece = std::min(link::kReportPayloadSize, image.size() - sent);
    written = port.write_bytes(image.data() + sent, piece);
    for (size_t i = 0; i < piece && written; ++i) meter.progress_tick();
    sent += piece;
  }
  meter.progress_end();
  return written ? UpdateCheatsResult::Written : UpdateCheatsResult::Failed;
}

void CartridgeServices::completeUpload() {
  // Bytes of 0 up to the capacity, after what is left of the length, complete any length the
  // cartridge can have taken; the few left over are nothing to its command loop (no ATTN). What
  // it stores then is not the image: the write is a damaged one.
  // A capacity damaged on its way counts no further than the cheat area can reach.
  const uint32_t capacity = std::min(lastCapacity_.value_or(0), kVectorTableHighest - kRomStart);
  const std::vector<uint8_t> filler(size_t{capacity} + 4, 0);
  env_.link.port.write_bytes(filler.data(), filler.size());
}

UpdateCheatsResult CartridgeServices::writeCheats(std::span<const uint8_t> image) {
  const UpdateCheatsResult upload = GBA_UpdateCheats(image);
  // Once the capacity arrived the cartridge takes image bytes; otherwise nothing was written.
  if (upload == UpdateCheatsResult::TooBig || !lastCapacity_) return upload;
  link::CommandSet& gba = env_.link.gba;
  uint32_t vectorTable = 0;
  if (!gba.GBA_GetLong(vectorTable, kVectorTableAddressPointer)) {
    // No answer after the image: the cartridge may still be taking image bytes (the upload
    // broke off, or a damaged length told it more were coming), deaf to every command, the
    // screen's release too.
    completeUpload();
    return UpdateCheatsResult::Damaged;
  }
  // It answered, so it took no more than was sent: a broken upload left the old image.
  if (upload != UpdateCheatsResult::Written) return upload;
  // The upload carries no check of its own: the cheat area is read back by its CRC.
  std::vector<uint8_t> table;
  uint32_t crc = 0;
  const bool checked = vectorTable >= kVectorTableLowest && vectorTable <= kVectorTableHighest &&
                       gba.GBA_GetBlock(table, vectorTable, kOffsetTableBytes) &&
                       gba.GBA_GetCRC(app::readLittleLong(table, link::offsetTableWord(kOffsetTableCheatStartWord)),
                                      static_cast<uint32_t>(image.size()), crc) &&
                       crc == app::crc16(image);
  return checked ? UpdateCheatsResult::Written : UpdateCheatsResult::Damaged;
}

SaveResult CartridgeServices::save_to_cartridge() {
  SaveResult result;
  if (!session_.connected) return result;
  if (session_.try_enter_busy()) return result;
  result.ran = true;
  {
    ProgressFrame frame(env_.link.meter, env_.progress, kWritingCheatsTitle);
    std::vector<uint8_t> image;
    std::string reason;
    if (!cheats::CheatImage::build(env_.cartridgeCheats.toRecords(), cheats::CountWidth::OneByte, image, &reason)) {
      env_.ui.messageBox(std::string(kNotBuiltMessage) + "\n" + reason, platform::kProgramName, MessageIcon::Stop,
                         MessageButtons::Ok);
      session_.leave_busy();
      return result;
    }

    if (session_.firmware) {
      FirmwareRefusal refusal = FirmwareRefusal::None;
      const FirmwareOutcome outcome = flash_firmware(session_.firmware->image, image, refusal);
      result.firmware = outcome;
      result.refusal = refusal;
      if (outcome == FirmwareOutcome::Updated || outcome == FirmwareOutcome::Failed) {
        if (outcome == FirmwareOutcome::Updated) {
          env_.ui.messageBox(kFirmwareUpdatedMessage, platform::kProgramName, MessageIcon::None, MessageButtons::Ok);
          if (session_.firmware->timestamp) env_.settings.put(kRomTimestampSetting, *session_.firmware->timestamp);
          session_.firmware.reset();
        } else {
          env_.ui.messageBox(kFirmwareFailedMessage, platform::kProgramName, MessageIcon::None, MessageButtons::Ok);
        }
        session_.exit_after_flash = true;
        if (env_.requestQuit) env_.requestQuit();
        session_.leave_busy();
        return result;
      }
      if (outcome == FirmwareOutcome::NotVerified ||
          (outcome == FirmwareOutcome::Refused &&
           (refusal == FirmwareRefusal::CheatsTooBig || refusal == FirmwareRefusal::NotKept))) {
        // The cheats would not fit a plain upload either, the update waits until the present
        // firmware can be kept, or the flashed image must be sent again: the firmware stays
        // pending (the user has been told).
        session_.leave_busy();
        return result;
      }
      if (refusal == FirmwareRefusal::ImageDamaged) session_.firmware.reset();
    }

    // The date of a firmware still pending, so the same one is not offered again.
    if (session_.firmware && session_.firmware->timestamp) {
      env_.settings.put(kRomTimestampSetting, *session_.firmware->timestamp);
    }

    UpdateCheatsResult upload = writeCheats(image);
    if (upload == UpdateCheatsResult::Damaged &&
        env_.ui.messageBox(kCheatsDamagedQuestion, platform::kProgramName, MessageIcon::Warning,
                           MessageButtons::OkCancel) == platform::MessageAnswer::Ok) {
      upload = writeCheats(image);
      // Whatever stopped the second write, the cartridge's copy is not known to be whole.
      if (upload != UpdateCheatsResult::Written) {
        env_.ui.messageBox(kCheatsDamagedMessage, platform::kProgramName, MessageIcon::Stop, MessageButtons::Ok);
      }
    } else if (upload == UpdateCheatsResult::TooBig) {
      env_.ui.messageBox(kTooBigMessage, platform::kProgramName, MessageIcon::None, MessageButtons::Ok);
    } else if (upload == UpdateCheatsResult::Failed) {
      env_.ui.messageBox(kNotWrittenMessage, platform::kProgramName, MessageIcon::Stop, MessageButtons::Ok);
    }
    result.written = upload == UpdateCheatsResult::Written;

    session_.cartridge_copy.reset();
    // A usage reply that did not arrive leaves the last figure shown rather than a wrong one.
    uint32_t percent = 0;
    result.usageRead = env_.link.gba.GBA_CheatMemoryUsage(percent);
    if (result.usageRead) session_.cheat_memory_percent = percent;
    if (env_.redrawMemoryBar) env_.redrawMemoryBar();
    // The copy is what was sent, so the pane keeps the user's edits whether or not they arrived.
    std::vector<uint8_t> body;
    if (cheats::CheatImage::unpack(image, body)) {
      env_.cartridgeCheats.currentImage = body;
      session_.cartridge_copy = std::move(body);
    }
  }
  session_.leave_busy();
  if (result.written) session_.modified = false;
  return result;
}

void CartridgeServices::confirm_save_changes() {
  if (!session_.modified) return;
  const auto answer =
      env_.ui.messageBox(kSaveChangesQuestion, "", MessageIcon::None, MessageButtons::OkCancel);
  if (answer == platform::MessageAnswer::Ok) {
    // A save that did not reach the cartridge leaves the mark set.
    save_to_cartridge();
  } else {
    session_.modified = false;
  }
}

}  // namespace tovrik::cartridge
