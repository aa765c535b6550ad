// The cartridge side of the save exchanges, on the inserted game's save memory (its contents
// padded with 0xFF, erased memory, or cut to the size of its save type).
//
// 0x73, the backup, after acceptance:
//   -> byte   save type (0 none, 1..6, anything else unidentified)
//   -> 12     game title, zero-padded
//   -> word   game identifier
//   (nothing more for type 0 or an unidentified type)
//   -> word   flash chip id
//   -> word   CRC-16 of the data (type 6: of the first 64 KiB half)
//   -> bytes  the data (type 6: the first half)
//   type 6 only:
//   -> word   CRC-16 of the second half
//   -> bytes  the second half
//
// 0x74, the restore, after acceptance:
//   -> word   game identifier of the inserted game
//   <- byte   0xFF to go on; anything else ends the exchange
//   <- byte   save type, which sets the data length
//   <- word   flash chip id
//   <- word   CRC-16 of the data
//   <- bytes  the data, in data reports
//   -> word   CRC-16 of the data as received
//   -> 3 longs, only when that CRC matches the one sent: data length, CRC, verify result (0)
//   -> word   CRC-16 of the save memory read back after writing it
// The save memory is written only when the received data matches its CRC.
//
// A bad-crc fault damages the CRC word of the exchange that its position counts from 0: for
// the backup the first and (type 6) the second half's, for the restore the received-data CRC
// and the read-back CRC.

#include <algorithm>
#include <vector>

#include "app/crc16.h"
#include "link/command_ids.h"
#include "link/save_types.h"
#include "sim/cartridge_state.h"
#include "sim/service_handlers.h"
#include "sim/virtual_cartridge.h"

namespace tovrik::sim {
namespace {

constexpr uint8_t kBadCrcMask = 0x5A;
constexpr uint32_t kHalfSize = 0x10000;
constexpr uint8_t kGoOn = 0xFF;
constexpr uint32_t kVerifiedResult = 0;

uint32_t typeSize(uint32_t type) {
  const link::SaveType* entry = link::findSaveType(type);
  return entry ? entry->dataSize : 0;
}

// The save memory as the chip holds it: exactly the type's size.
std::vector<uint8_t> saveMemory(const InsertedGame& game) {
  std::vector<uint8_t> memory(typeSize(game.saveType), 0xFF);
  std::copy_n(game.saveData.begin(), std::min(memory.size(), game.saveData.size()), memory.begin());
  return memory;
}

// Whether the first armed bad-crc fault is meant for CRC word `which` of this exchange; it is
// used up when it is.
bool crcDamaged(VirtualCartridge& c, uint32_t which) {
  for (const Fault& fault : c.pendingFaults()) {
    if (fault.kind != FaultKind::BadCrc) continue;
    return fault.position == which && c.strike(FaultKind::BadCrc).has_value();
  }
  return false;
}

void sendCrcAndBytes(VirtualCartridge& c, std::span<const uint8_t> bytes, uint32_t which) {
  uint16_t crc = app::crc16(bytes);
  if (crcDamaged(c, which)) crc ^= kBadCrcMask;
  c.sendWord(crc);
  c.sendBytes(bytes);
}

DeviceTask backupSave(VirtualCartridge& c) {
  const InsertedGame& game = c.state().game;
  c.sendByte(game.saveType);
  for (size_t i = 0; i < 12; ++i) c.sendByte(i < game.title.size() ? static_cast<uint8_t>(game.title[i]) : 0);
  c.sendWord(game.id);
  if (typeSize(game.saveType) == 0) co_return;
  c.sendWord(game.chipId);
  const std::vector<uint8_t> memory = saveMemory(game);
  const std::span<const uint8_t> all(memory);
  if (game.saveType == 6) {
    sendCrcAndBytes(c, all.first(kHalfSize), 0);
    sendCrcAndBytes(c, all.subspan(kHalfSize), 1);
  } else {
    sendCrcAndBytes(c, all, 0);
  }
}

DeviceTask restoreSave(VirtualCartridge& c) {
  c.sendWord(c.state().game.id);
  if (co_await c.readByte() != kGoOn) co_return;
  const uint32_t type = co_await c.readByte();
  co_await c.readWord();  // flash chip id: the chip is known already
  const uint16_t sent = static_cast<uint16_t>(co_await c.readWord());
  const uint32_t length = typeSize(type);
  std::vector<uint8_t> received;
  received.reserve(length);
  while (received.size() < length) {
    const std::vector<uint8_t> bytes = co_await c.readSome(length - received.size());
    received.insert(received.end(), bytes.begin(), bytes.end());
  }
  uint16_t got = app::crc16(received);
  if (crcDamaged(c, 0)) got ^= kBadCrcMask;
  c.sendWord(got);
  if (got == sent) {
    c.sendLong(length);
    c.sendLong(sent);
    c.sendLong(kVerifiedResult);
    c.state().game.saveData = received;
  }
  uint16_t readBack = app::crc16(c.state().game.saveData);
  if (crcDamaged(c, 1)) readBack ^= kBadCrcMask;
  c.sendWord(readBack);
}

}  // namespace

void installSaveServiceHandlers(VirtualCartridge& cartridge) {
  cartridge.setHandler(link::CMD_BACKUP_SAVE, backupSave);
  cartridge.setHandler(link::CMD_RESTORE_SAVE, restoreSave);
}

}  // namespace tovrik::sim
