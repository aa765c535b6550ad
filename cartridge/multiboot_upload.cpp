#include "cartridge/multiboot_upload.h"

#include "app/atomic_file.h"
#include "link/cartridge_link.h"
#include "link/command_ids.h"
#include "platform/ui.h"

namespace tovrik::cartridge {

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
  if (!link.gba.SendCommand(link::CMD_UPLOAD_MULTIBOOT)) return false;
  if (!link.port.send_long(static_cast<uint32_t>(data.size()))) return false;
  return link.port.write_bytes(data.data(), data.size());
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
