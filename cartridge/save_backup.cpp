#include "cartridge/save_backup.h"

#include <algorithm>
#include <cstdio>
#include <functional>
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
// More than any backup exchange sends after its identification: two CRC words and the halves of
// a 1M FLASH save.
constexpr uint32_t kMostBackupBytes = 2 * (2 + saves::kFlashHalfSize);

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

// The exchange of 0x73 up to its last byte: the identification (into `identity`), then, after
// `beforeData` agreed, the data with its CRC words. False when the exchange breaks off.
struct Exchange {
  SaveIdentity identity;
  std::array<uint8_t, saves::kTitleSize> title{};  // as received, bytes after a 0 included
  bool stored = true;  // the chip's backups are stored
  std::vector<uint8_t> data;
  uint32_t firstCrc = 0;
  bool crcMatched = false;
};

// Whether an exchange writes its detection lines: the identification read a second time, only
// to compare, writes none.
enum class DetectionLines { Written, Quiet };

bool runExchange(link::CommandSet& gba, Exchange& exchange, const std::function<bool()>& beforeData,
                 DetectionLines detection = DetectionLines::Written) {
  link::UsbHidPort& port = gba.port();
  link::Diagnostics quiet;
  link::Diagnostics& lines = detection == DetectionLines::Written ? gba.diagnostics() : quiet;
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
  exchange.identity = SaveIdentity{type, header.titleText(), gameId, 0};
  exchange.title = header.title;
  if (!saveType || saveType->dataSize == 0) return false;
  lines.print("Game:: %s\n", header.titleText().c_str());

  uint32_t chipId = 0;
  if (!port.get_word(chipId)) return false;
  exchange.identity.chipId = chipId;
  const FlashChip* chip = findFlashChip(chipId);
  if (chip) lines.write(chip->detectedLine);
  exchange.stored = !chip || chip->backupStored;
  if (!beforeData()) return false;

  const uint32_t size = saveType->dataSize;
  const bool halves = type == 6;
  exchange.data.reserve(size);
  uint32_t secondCrc = 0;
  uint16_t firstGot = 0, secondGot = 0;
  if (!port.get_word(exchange.firstCrc)) return false;
  if (!readPass(gba, exchange.data, halves ? saves::kFlashHalfSize : size, firstGot)) return false;
  if (halves) {
    if (!port.get_word(secondCrc)) return false;
    if (!readPass(gba, exchange.data, saves::kFlashHalfSize, secondGot)) return false;
  }
  const bool firstOk = exchange.firstCrc == firstGot;
  const bool secondOk = !halves || secondCrc == secondGot;
  if (!firstOk || !secondOk) {
    lines.print("****** Transfer failed... CRC did not match %0X4!=%0X4\n", unsigned(exchange.firstCrc),
                unsigned(firstGot));
    lines.print("****** Transfer failed... CRC did not match %0X4!=%0X4\n", unsigned(secondCrc), unsigned(secondGot));
  }
  exchange.crcMatched = firstOk && secondOk;
  return true;
}

bool sameIdentity(const Exchange& a, const Exchange& b) {
  return a.identity.saveType == b.identity.saveType && a.identity.gameId == b.identity.gameId &&
         a.identity.chipId == b.identity.chipId && a.title == b.title;
}

// The identification once more, in an exchange of its own read to its end: no CRC covers it, and
// a damaged chip id would be stored in the backup's header and sent back with its restore.
bool identifiedAgain(link::CommandSet& gba, const Exchange& first) {
  Exchange again;
  if (runExchange(gba, again, [] { return true; }, DetectionLines::Quiet) && sameIdentity(first, again)) return true;
  gba.diagnostics().write("The save's identification did not read the same twice\n");
  return false;
}

bool sameSave(const Exchange& exchange, const link::SaveInfo& info) {
  return exchange.identity.saveType == info.saveType && exchange.identity.gameId == info.gameId &&
         std::equal(exchange.title.begin(), exchange.title.end(), info.title,
                    [](uint8_t a, char b) { return a == static_cast<uint8_t>(b); });
}

}  // namespace

bool GBA_BackupSave(link::CommandSet& gba, platform::Ui& ui, const std::filesystem::path& path,
                    const link::SaveInfo* expected) {
  Exchange exchange;
  std::FILE* file = nullptr;
  auto fail = [&] {
    if (file) std::fclose(file);
    return false;
  };
  // The file is opened (and emptied) before the data is read.
  const bool exchanged = runExchange(gba, exchange, [&] {
    if (expected && !sameSave(exchange, *expected)) {
      gba.diagnostics().write("The save does not match the save information read before it\n");
      // What the cartridge still sends of the exchange is read and dropped, so that the next
      // command finds the stream in step.
      gba.port().discard_input(gba.port().read_timeout_ms(), kMostBackupBytes);
      return false;
    }
    if (exchange.stored) file = std::fopen(path.c_str(), "wb");
    return !exchange.stored || file != nullptr;
  });
  if (!exchanged) return fail();
  if (!exchange.stored) {
    ui.messageBox(kBackupNotSupportedMessage, kSorryCaption, platform::MessageIcon::Stop, platform::MessageButtons::Ok);
    return false;
  }
  if (!exchange.crcMatched || !identifiedAgain(gba, exchange)) return fail();

  saves::SaveHeader header;
  header.title = exchange.title;
  header.gameId = exchange.identity.gameId;
  header.saveType = exchange.identity.saveType;
  header.checksum = exchange.firstCrc;
  header.dataLength = static_cast<uint32_t>(exchange.data.size());
  header.chipId = exchange.identity.chipId;
  const saves::HeaderBytes bytes = header.bytes();
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  ok = std::fwrite(exchange.data.data(), 1, exchange.data.size(), file) == exchange.data.size() && ok;
  ok = std::fclose(file) == 0 && ok;
  return ok;
}

bool GBA_ReadSaveIdentity(link::CommandSet& gba, SaveIdentity& identity) {
  Exchange exchange;
  identity = SaveIdentity{};
  if (!runExchange(gba, exchange, [] { return true; }) || !identifiedAgain(gba, exchange)) return false;
  identity = exchange.identity;
  return true;
}

}  // namespace tovrik::cartridge
