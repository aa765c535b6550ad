#include "cartridge/save_backup.h"

#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "app/crc16.h"
#include "link/command_ids.h"
#include "link/command_set.h"
#include "link/diagnostics.h"
#include "link/progress_meter.h"
#include "link/save_types.h"
#include "link/usb_hid_port.h"
#include "platform/ui.h"
#include "saves/save_file.h"

namespace tovrik::cartridge {
namespace {

constexpr uint32_t kTitleBytes = 12;

// Reads `n` bytes behind `out`, ticking the meter after each; a byte that does not arrive
// writes its line and fails.
bool readPass(link::CommandSet& gba, std::vector<uint8_t>& out, uint32_t n, uint16_t& crc) {
  link::ProgressMeter& meter = gba.meter();
  meter.progress_start(n);
  const size_t start = out.size();
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t value = 0;
    if (!gba.port().get_byte(value)) {
      gba.diagnostics().print("Failed on byte (%d / %d)\n", int(i + 1), int(n));
      meter.progress_end();
      return false;
    }
    out.push_back(static_cast<uint8_t>(value));
    meter.progress_tick();
  }
  meter.progress_end();
  crc = app::crc16(std::span<const uint8_t>(out.data() + start, n));
  return true;
}

}  // namespace

bool GBA_BackupSave(link::CommandSet& gba, platform::Ui& ui, const std::filesystem::path& path) {
  link::UsbHidPort& port = gba.port();
  link::Diagnostics& lines = gba.diagnostics();
  if (!gba.SendCommand(link::CMD_BACKUP_SAVE)) return false;

  uint32_t type = 0;
  if (!port.get_byte(type)) return false;
  const link::SaveType* saveType = link::findSaveType(type);
  lines.write(saveType ? saveType->detectedLine : link::kUnidentifiedSaveTypeLine);
  lines.write("\n");
  saves::SaveHeader header;
  for (uint32_t i = 0; i < kTitleBytes; ++i) {
    uint32_t value = 0;
    if (!port.get_byte(value)) return false;
    header.title[i] = static_cast<uint8_t>(value);
  }
  uint32_t gameId = 0;
  if (!port.get_word(gameId)) return false;
  if (!saveType || saveType->dataSize == 0) return false;
  lines.print("Game:: %s\n", header.titleText().c_str());

  uint32_t chipId = 0;
  if (!port.get_word(chipId)) return false;
  const FlashChip* chip = findFlashChip(chipId);
  if (chip) lines.write(chip->detectedLine);
  const bool stored = !chip || chip->backupStored;

  std::FILE* file = nullptr;
  if (stored) {
    file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
  }
  auto fail = [&] {
    if (file) std::fclose(file);
    return false;
  };

  const uint32_t size = saveType->dataSize;
  const bool halves = type == 6;
  std::vector<uint8_t> data;
  data.reserve(size);
  uint32_t firstCrc = 0, secondCrc = 0;
  uint16_t firstGot = 0, secondGot = 0;
  if (!port.get_word(firstCrc)) return fail();
  if (!readPass(gba, data, halves ? saves::kFlashHalfSize : size, firstGot)) return fail();
  if (halves) {
    if (!port.get_word(secondCrc)) return fail();
    if (!readPass(gba, data, saves::kFlashHalfSize, secondGot)) return fail();
  }
  const bool firstOk = firstCrc == firstGot;
  const bool secondOk = !halves || secondCrc == secondGot;
  if (!firstOk || !secondOk) {
    lines.print("****** Transfer failed... CRC did not match %0X4!=%0X4\n", unsigned(firstCrc), unsigned(firstGot));
    lines.print("****** Transfer failed... CRC did not match %0X4!=%0X4\n", unsigned(secondCrc), unsigned(secondGot));
  }
  if (!stored) {
    ui.messageBox(kBackupNotSupportedMessage, kSorryCaption, platform::MessageIcon::Stop, platform::MessageButtons::Ok);
    return false;
  }
  if (!firstOk || !secondOk) return fail();

  header.gameId = gameId;
  header.saveType = type;
  header.checksum = firstCrc;
  header.dataLength = size;
  header.chipId = chipId;
  const saves::HeaderBytes bytes = header.bytes();
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  ok = std::fwrite(data.data(), 1, data.size(), file) == data.size() && ok;
  ok = std::fclose(file) == 0 && ok;
  return ok;
}

}  // namespace tovrik::cartridge
