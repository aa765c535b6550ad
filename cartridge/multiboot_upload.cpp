#include "cartridge/multiboot_upload.h"

#include <fstream>

#include "link/cartridge_link.h"
#include "link/command_ids.h"
#include "platform/ui.h"

namespace tovrik::cartridge {

bool GBA_UploadMultiboot(link::CartridgeLink& link, const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  if (!file) {
    link.diagnostics.write("Cannot open file");
    return false;
  }
  const std::streamoff end = file.tellg();
  // The size is known before the file is read, so an oversized file is never loaded whole.
  if (end < 0 || static_cast<uint64_t>(end) > kMultibootMaxBytes) {
    link.diagnostics.write(end < 0 ? "Cannot open file" : "Game too big\n");
    return false;
  }
  std::vector<uint8_t> data(static_cast<size_t>(end));
  file.seekg(0);
  if (!data.empty() && !file.read(reinterpret_cast<char*>(data.data()), end)) {
    link.diagnostics.write("Cannot open file");
    return false;
  }
  file.close();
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
