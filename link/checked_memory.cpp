/*
 * Wraps the cartridge commands so that each result is confirmed. Memory transfers are checked by
 * comparing the cartridge's CRC of the range with crc16 of the bytes on the PC. Reads that have no
 * CRC are asked twice and compared. Commands that must answer nothing are followed by a short wait
 * for stray input, and mismatches are reported on the diagnostic channel.
 */
#include "link/checked_memory.h"

#include <cstring>

#include "app/byte_order.h"
#include "app/crc16.h"
#include "link/command_set.h"
#include "link/diagnostics.h"
#include "link/usb_hid_port.h"

namespace tovrik::link {

bool rangeHolds(CommandSet& gba, uint32_t address, std::span<const uint8_t> expected) {
  // The cartridge is asked for the CRC of exactly the range's length, so `expected` must be as
  // long as what was written or read.
  const auto length = static_cast<uint32_t>(expected.size());
  uint32_t crc = 0;
  if (!gba.GBA_GetCRC(address, length, crc)) return false;
  const uint16_t pcCrc = app::crc16(expected);
  // The cartridge's value is 32 bits wide and must equal the 16-bit PC CRC, so any upper bits
  // count as a mismatch.
  if (crc == pcCrc) return true;
  gba.diagnostics().print("Memory at 0x%08X - len = %d does not hold the bytes (GBA = %04X, PC = %04X)\n", address,
                          static_cast<int>(length), crc, pcCrc);
  return false;
}

bool checkedGetBlock(CommandSet& gba, std::vector<uint8_t>& bytes, uint32_t address, uint32_t length) {
  if (gba.GBA_GetBlock(bytes, address, length) && bytes.size() >= length) {
    // The block is trimmed before the CRC so that the padding bytes are not checked.
    bytes.resize(length);  // the block read rounds up to whole longs
    if (rangeHolds(gba, address, bytes)) return true;
  }
  // On any failure the caller gets no bytes at all.
  bytes.clear();
  return false;
}

bool checkedGetLong(CommandSet& gba, uint32_t& value, uint32_t address) {
  uint32_t read = 0;
  if (!gba.GBA_GetLong(read, address)) return false;
  uint8_t stored[4];
  // The value is laid out little-endian, as it sits in memory, so it can be checked against the
  // CRC of the four bytes at `address`; `value` is left untouched on failure.
  app::writeLittleLong(stored, read);
  if (!rangeHolds(gba, address, stored)) return false;
  value = read;
  return true;
}

bool checkedSendBlock(CommandSet& gba, std::span<const uint8_t> data, uint32_t address) {
  return gba.GBA_SendBlock(data, address) && rangeHolds(gba, address, data);
}

bool checkedSendLong(CommandSet& gba, uint32_t value, uint32_t address) {
  uint8_t stored[4];
  app::writeLittleLong(stored, value);
  // The check runs only after the write succeeded.
  return gba.GBA_SendLong(value, address) && rangeHolds(gba, address, stored);
}

bool checkedGetCRC(CommandSet& gba, uint32_t address, uint32_t length, uint32_t& crc) {
  uint32_t first = 0, second = 0;
  // Both reads must succeed and must agree.
  if (!gba.GBA_GetCRC(address, length, first) || !gba.GBA_GetCRC(address, length, second)) return false;
  if (first != second) {
    gba.diagnostics().print("The CRC of 0x%08X - len = %d came back as %04X and %04X\n", address,
                            static_cast<int>(length), first, second);
    return false;
  }
  crc = first;
  return true;
}

bool checkedGetSaveInfo(CommandSet& gba, SaveInfo& info) {
  SaveInfo first, second;
  if (!gba.GBA_GetSaveInfo(first) || !gba.GBA_GetSaveInfo(second)) {
    info = SaveInfo{};
    return false;
  }
  // The type, the game id and the whole title buffer must match between the two reads; on any
  // failure `info` is reset.
  if (first.saveType != second.saveType || first.gameId != second.gameId ||
      std::memcmp(first.title, second.title, sizeof first.title) != 0) {
    gba.diagnostics().write("The save information did not read the same twice\n");
    info = SaveInfo{};
    return false;
  }
  info = first;
  return true;
}

bool nothingAnswered(CommandSet& gba) {
  // No input within kNoAnswerWaitMs counts as success. Anything that does arrive is read off and
  // dropped, so the next command does not read it.
  if (!gba.port().input_pending(kNoAnswerWaitMs)) return true;
  gba.port().discard_input(kNoAnswerWaitMs, kBlockChunkSize);
  gba.diagnostics().write("The cartridge answered a command that answers nothing: it took another one\n");
  return false;
}

bool checkedLock(CommandSet& gba, bool on) {
  // Starts at the opposite of `on`, so the check passes only when GBA_IsLocked leaves it equal to
  // `on`.
  bool paused = !on;
  // The order is: the lock command, the check that it answered nothing, then the state query.
  if (!gba.GBA_Lock(on) || !nothingAnswered(gba) || !gba.GBA_IsLocked(paused)) return false;
  if (paused == on) return true;
  gba.diagnostics().write(on ? "The cartridge does not say that the game is paused\n"
                             : "The cartridge does not say that the game runs\n");
  return false;
}

bool checkedUiLock(CommandSet& gba, bool on) {
  // The UI lock or unlock is confirmed by the silence check and then by GBA_UIStatus.
  return (on ? gba.GBA_LockUI() : gba.GBA_UnlockUI()) && nothingAnswered(gba) && gba.GBA_UIStatus();
}

}  // namespace tovrik::link
