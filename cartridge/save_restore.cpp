/*
 * Writes a save file's data back into the cartridge. The header is first checked against the data,
 * then the restore command is sent and the cartridge's game identifier is answered. Type, chip id,
 * CRC and the data follow in report-sized pieces, and the cartridge's two CRC answers are read.
 * Success needs both the received CRC and the read-back CRC to equal the one sent.
 */
#include "cartridge/save_restore.h"

#include <algorithm>

#include "app/crc16.h"
#include "link/command_ids.h"
#include "link/command_set.h"
#include "link/diagnostics.h"
#include "link/progress_meter.h"
#include "link/usb_hid_port.h"
#include "platform/ui.h"

namespace tovrik::cartridge {
namespace {

constexpr uint8_t kGoOn = 0xFF;
constexpr uint8_t kRefuse = 0x00;
constexpr uint32_t kOneMegabitFlash = 6;

}  // namespace

bool GBA_RestoreSave(link::CommandSet& gba, platform::Ui& ui, std::span<const uint8_t> data,
                     const saves::HeaderBytes& headerBytes) {
  const saves::SaveHeader header = saves::SaveHeader::parse(headerBytes);
  // A 1M FLASH header stops here before any command is sent; returning true makes it count as
  // handled rather than failed.
  if (header.saveType == kOneMegabitFlash) {
    ui.messageBox(kRestoreNotSupportedMessage, "Sorry!", platform::MessageIcon::Stop, platform::MessageButtons::Ok);
    return true;
  }
  // The cartridge takes the length from the save type: a length that disagrees with the type or
  // with the data would send a wrong amount and leave the cartridge waiting (or read past the
  // data).
  const uint32_t typeSize = saves::saveTypeDataSize(header.saveType);
  if (typeSize == 0 || header.dataLength != typeSize || header.dataLength != data.size()) return false;

  link::UsbHidPort& port = gba.port();
  link::Diagnostics& lines = gba.diagnostics();
  link::ProgressMeter& meter = gba.meter();
  // The longer read timeout is set before the command, so it covers every answer of the exchange,
  // including the ones that follow the data.
  port.use_long_read_timeout();
  if (!gba.SendCommand(link::CMD_RESTORE_SAVE)) return false;

  uint32_t insertedId = 0;
  if (!port.get_word(insertedId)) return false;
  // A game mismatch is still answered with the refusal byte, so the cartridge's side of the
  // exchange ends by its protocol.
  if (insertedId != header.gameId) {
    port.send_byte(kRefuse);
    lines.write("This save is not for this game\n");
    return false;
  }
  port.send_byte(kGoOn);
  port.send_byte(static_cast<uint8_t>(header.saveType));
  port.send_word(static_cast<uint16_t>(header.chipId));
  const uint32_t n = header.dataLength;
  const uint16_t crc = app::crc16(data.first(n));
  port.send_word(crc);

  lines.write("Transferring...\n");
  meter.progress_start(n);
  for (uint32_t sent = 0; sent < n;) {
    // Example: a 32768-byte save goes as 528 full pieces of 62 bytes and one last piece of 32
    // bytes.
    const uint32_t piece = std::min<uint32_t>(uint32_t(link::kReportPayloadSize), n - sent);
    if (!port.write_bytes(data.data() + sent, piece)) {
      lines.print("Failed on byte (%d / %d)\n", int(sent), int(n));
      meter.progress_end();
      return false;
    }
    // A full piece counts as 62 ticks, the last short one as one.
    const uint32_t ticks = piece == link::kReportPayloadSize ? piece : 1;
    for (uint32_t i = 0; i < ticks; ++i) meter.progress_tick();
    sent += piece;
  }
  meter.progress_end();

  uint32_t received = 0;
  // The three longs arrive only when the received CRC matches, so they must be read before the
  // read-back word to keep the stream in step.
  if (!port.get_word(received)) return false;
  if (received == crc) {
    uint32_t longs[3] = {0, 0, 0};
    for (uint32_t& value : longs) {
      if (!port.get_long(value)) return false;
    }
    lines.print("Verify returned 0x%08X\n", unsigned(longs[2]));
  }
  uint32_t readBack = 0;
  if (!port.get_word(readBack)) return false;
  // The read-back word is read before the first CRC is judged, so the whole answer is consumed
  // even when the transfer failed.
  if (received != crc) {
    lines.print("Save failed to transfer successfully SENT:0x%04X != GOT:0x%04X\n", unsigned(crc), unsigned(received));
    return false;
  }
  lines.write("Trasfer OK...\n");
  if (readBack != crc) {
    lines.print("Save did not verify SENT:0x%04X != GOT:0x%04X\n", unsigned(crc), unsigned(readBack));
    return false;
  }
  return true;
}

}  // namespace tovrik::cartridge
