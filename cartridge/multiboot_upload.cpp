#include "cartridge/multiboot_upload.h"

#include "app/atomic_file.h"
#include "app/crc16.h"
#include "link/cartridge_link.h"
#include "link/command_ids.h"
#include "platform/ui.h"

namespace tovrik::cartridge {

namespace {

// More than any command sends when it is started by mistake and given nothing.
constexpr size_t kMostOtherAnswerBytes = 64;

}  // namespace

bool GBA_UploadMultiboot(link::CartridgeLink& link, const std::filesystem::path& path) {
  // The size is known before the file is read, so an oversized file is never loaded whole; a
  // FIFO or a device is not a game and is never opened.
  uint64_t size = 0;
  if (!app::regularFileSize(path, size)) {
    link.diagnostics.write("Cannot open file");
    return false;
  }
  if (size > kMultibootMaxBytes) {
    link.diagnostics.write("Game too big\n");
    return false;
  }
  std::vector<uint8_t> data;
  if (!app::readWholeFile(path, data, nullptr, kMultibootMaxBytes)) {
    link.diagnostics.write("Cannot open file");
    return false;
  }
  // The bytes behind the game's end as they are now: a length damaged on its way makes the
  // cartridge store fewer bytes than sent, or take the next command's first bytes for the
  // game's last ones; the CRC of the game with these bytes behind it shows both.
  const auto length = static_cast<uint32_t>(data.size());
  std::vector<uint8_t> behind;
  if (!link.gba.GBA_GetBlock(behind, kMultibootLoadAddress + length, kMultibootCheckedBehind)) return false;
  if (!link.gba.SendCommand(link::CMD_UPLOAD_MULTIBOOT)) return false;
  // The upload answers nothing. A command id damaged on the way names another command, which
  // may answer at once (the cheat upload with its capacity, and it would erase the cheats to
  // store the game): such a command is ended before the game is sent, a length of 0 telling
  // the cheat upload that nothing follows.
  if (link.port.input_pending(kMultibootAnswerWaitMs)) {
    link.diagnostics.write("The cartridge answered the multiboot upload as another command\n");
    link.port.send_long(0);
    link.port.discard_input(kMultibootAnswerWaitMs, kMostOtherAnswerBytes);
    return false;
  }
  if (!link.port.send_long(length)) return false;
  if (!link.port.write_bytes(data.data(), data.size())) return false;
  // Nothing in the exchange tells whether the game arrived whole: the console's memory does.
  std::vector<uint8_t> loaded = data;
  loaded.insert(loaded.end(), behind.begin(), behind.end());
  uint32_t crc = 0;
  if (!link.gba.GBA_GetCRC(kMultibootLoadAddress, static_cast<uint32_t>(loaded.size()), crc)) return false;
  const uint16_t expected = app::crc16(loaded);
  if (crc != expected) {
    link.diagnostics.print("Multiboot game did not arrive whole (GBA = %04X, PC = %04X)\n", unsigned(crc),
                           unsigned(expected));
    return false;
  }
  return true;
}

bool dropMultibootFiles(link::CartridgeLink& link, platform::Ui& ui, const std::vector<std::filesystem::path>& files) {
  if (files.size() > 1) {
    ui.messageBox(kMultibootOneAtATimeMessage, kMultibootCaption, platform::MessageIcon::Stop,
                  platform::MessageButtons::Ok);
    return false;
  }
  if (files.empty()) return false;
  if (GBA_UploadMultiboot(link, files.front())) return true;
  ui.messageBox(kMultibootFailedMessage, kMultibootCaption, platform::MessageIcon::Stop, platform::MessageButtons::Ok);
  return false;
}

}  // namespace tovrik::cartridge
