// The cartridge side of each command of the command set, after the command was accepted.
// "<-" is what the cartridge reads from the PC, "->" what it sends back; words and longs travel
// most significant byte first.

#include <algorithm>

#include "app/crc16.h"
#include "link/command_ids.h"
#include "link/command_set.h"
#include "link/link_protocol.h"
#include "sim/service_handlers.h"
#include "sim/virtual_cartridge.h"

namespace tovrik::sim {
namespace {

using namespace tovrik::link;

// No single request makes the cartridge walk more memory than this: twice the console's
// largest memory, its external work RAM. (A length damaged on its way can ask for more.)
constexpr uint32_t kMostBytesPerRequest = 2 * kXramSize;
constexpr uint32_t kShadowRomAddress = 0x02000000;
constexpr uint32_t kCartridgeFlashId = 0x0000BF5B;
constexpr uint8_t kBadCrcMask = 0x5A;

uint32_t capped(uint32_t length) { return std::min(length, kMostBytesPerRequest); }

uint32_t regionOfMode(uint32_t mode) { return mode == 1 ? kRegionWram : kRegionXram; }

uint16_t crcOf(const CartridgeState& state, uint32_t address, uint32_t length) {
  uint16_t crc = app::kCrc16Initial;
  uint8_t buffer[4096];
  for (uint32_t done = 0; done < length;) {
    const uint32_t n = std::min<uint32_t>(sizeof buffer, length - done);
    for (uint32_t i = 0; i < n; ++i) buffer[i] = state.read(address + done + i);
    crc = app::crc16Update(crc, std::span<const uint8_t>(buffer, n));
    done += n;
  }
  return crc;
}

void writeValue(CartridgeState& state, uint32_t address, uint32_t value, uint32_t width) {
  for (uint32_t i = 0; i < width; ++i) state.write(address + i, static_cast<uint8_t>(value >> (8 * i)));
}

// 0xB0 <- long address. The code there "runs"; nothing comes back.
DeviceTask execute(VirtualCartridge& c) {
  co_await c.readLong();
}

// 0xB1 <- long address; -> byte.
DeviceTask getByte(VirtualCartridge& c) {
  const uint32_t address = co_await c.readLong();
  c.sendByte(c.state().read(address));
}

// 0xC3 <- long address; -> word (the console's little-endian halfword).
DeviceTask getWord(VirtualCartridge& c) {
  const uint32_t address = co_await c.readLong();
  c.sendWord(static_cast<uint16_t>(c.state().read(address) | c.state().read(address + 1) << 8));
}

// 0xC4 <- long address; -> long.
DeviceTask getLong(VirtualCartridge& c) {
  const uint32_t address = co_await c.readLong();
  c.sendLong(c.state().readLong(address));
}

// 0xB3 <- long address, byte value.
DeviceTask sendByte(VirtualCartridge& c) {
  const uint32_t address = co_await c.readLong();
  const uint32_t value = co_await c.readByte();
  writeValue(c.state(), address, value, 1);
}

// 0xC5 <- long address, word value.
DeviceTask sendWord(VirtualCartridge& c) {
  const uint32_t address = co_await c.readLong();
  const uint32_t value = co_await c.readWord();
  writeValue(c.state(), address, value, 2);
}

// 0xC6 <- long address, long value.
DeviceTask sendLong(VirtualCartridge& c) {
  const uint32_t address = co_await c.readLong();
  const uint32_t value = co_await c.readLong();
  writeValue(c.state(), address, value, 4);
}

// 0xB2 <- long address, long length; -> word CRC-16 of the bytes, then the bytes.
DeviceTask getBlock(VirtualCartridge& c) {
  const uint32_t address = co_await c.readLong();
  const uint32_t length = capped(co_await c.readLong());
  uint16_t crc = crcOf(c.state(), address, length);
  if (c.strike(FaultKind::BadCrc)) crc ^= kBadCrcMask;
  c.sendWord(crc);
  for (uint32_t i = 0; i < length; ++i) c.sendByte(c.state().read(address + i));
}

// 0xB4 <- long address, long length, the bytes; -> word CRC-16 of what arrived.
DeviceTask sendBlock(VirtualCartridge& c) {
  const uint32_t address = co_await c.readLong();
  const uint32_t length = co_await c.readLong();
  uint16_t crc = app::kCrc16Initial;
  for (uint32_t received = 0; received < length;) {
    const std::vector<uint8_t> bytes = co_await c.readSome(length - received);
    for (size_t i = 0; i < bytes.size(); ++i) c.state().write(address + received + static_cast<uint32_t>(i), bytes[i]);
    crc = app::crc16Update(crc, bytes);
    received += static_cast<uint32_t>(bytes.size());
  }
  if (c.strike(FaultKind::BadCrc)) crc ^= kBadCrcMask;
  c.sendWord(crc);
}

// 0xB5 <- mode byte (1 "WRAM", 0 "XRAM"), long size; -> long address (0 when nothing fits).
DeviceTask malloc(VirtualCartridge& c) {
  const uint32_t mode = co_await c.readByte();
  const uint32_t size = co_await c.readLong();
  c.sendLong(c.state().allocate(regionOfMode(mode), size));
}

// 0xB6 <- mode byte, long address.
DeviceTask free(VirtualCartridge& c) {
  const uint32_t mode = co_await c.readByte();
  const uint32_t address = co_await c.readLong();
  c.state().release(regionOfMode(mode), address);
}

// 0xC7 <- mode byte; -> five longs: arena start, arena size, bytes in use, blocks in use,
// largest block still free.
DeviceTask mallocInfo(VirtualCartridge& c) {
  const uint32_t region = regionOfMode(co_await c.readByte());
  const CartridgeState& s = c.state();
  uint32_t used = 0, blocks = 0;
  for (const auto& a : s.allocations) {
    if (a.region != region) continue;
    used += a.size;
    ++blocks;
  }
  CartridgeState probe = s;
  uint32_t largest = 0;
  for (uint32_t step = s.arenaSize(region); step >= 4; step /= 2) {
    while (largest + step <= s.arenaSize(region) && probe.allocate(region, largest + step) != 0) {
      probe.allocations.pop_back();
      largest += step;
    }
  }
  c.sendLong(s.arenaStart(region));
  c.sendLong(s.arenaSize(region));
  c.sendLong(used);
  c.sendLong(blocks);
  c.sendLong(largest);
}

// 0xB7 <- byte id.
DeviceTask exception(VirtualCartridge& c) {
  co_await c.readByte();
}

// 0xB8 -> word count, then one byte per command the link software knows.
DeviceTask sendCommands(VirtualCartridge& c) {
  std::vector<uint8_t> known;
  for (int id = 0; id < 256; ++id) {
    if (c.hasHandler(static_cast<uint8_t>(id))) known.push_back(static_cast<uint8_t>(id));
  }
  c.sendWord(static_cast<uint16_t>(known.size()));
  c.sendBytes(known);
  co_return;
}

// 0xC0 <- long address, long length, byte value.
DeviceTask fill(VirtualCartridge& c) {
  const uint32_t address = co_await c.readLong();
  const uint32_t length = capped(co_await c.readLong());
  const uint32_t value = co_await c.readByte();
  for (uint32_t i = 0; i < length; ++i) writeValue(c.state(), address + i, value, 1);
}

// 0xF2 <- long address, long length in bytes, word value.
DeviceTask fillWord(VirtualCartridge& c) {
  const uint32_t address = co_await c.readLong();
  const uint32_t length = capped(co_await c.readLong());
  const uint32_t value = co_await c.readWord();
  for (uint32_t i = 0; i < length; ++i) writeValue(c.state(), address + i, value >> (8 * (i % 2)), 1);
}

// 0xF3 <- long address, long length in bytes, long value.
DeviceTask fillLong(VirtualCartridge& c) {
  const uint32_t address = co_await c.readLong();
  const uint32_t length = capped(co_await c.readLong());
  const uint32_t value = co_await c.readLong();
  for (uint32_t i = 0; i < length; ++i) writeValue(c.state(), address + i, value >> (8 * (i % 4)), 1);
}

// 0xC1 <- long address, long length; -> word CRC-16.
DeviceTask crc(VirtualCartridge& c) {
  const uint32_t address = co_await c.readLong();
  const uint32_t length = capped(co_await c.readLong());
  c.sendWord(crcOf(c.state(), address, length));
}

// 0xC2 <- long source, long target, long size: programs the flash from console memory.
DeviceTask programFlash(VirtualCartridge& c) {
  const uint32_t source = co_await c.readLong();
  const uint32_t target = co_await c.readLong();
  const uint32_t size = co_await c.readLong();
  c.state().programFlash(source, target, size);
}

// 0xC8 <- byte index.
DeviceTask switchBaud(VirtualCartridge& c) {
  co_await c.readByte();
}

// 0xD0 -> long.
DeviceTask shadowRom(VirtualCartridge& c) {
  c.sendLong(kShadowRomAddress);
  co_return;
}

DeviceTask pause(VirtualCartridge& c) {
  c.state().paused = true;
  co_return;
}

DeviceTask unpause(VirtualCartridge& c) {
  c.state().paused = false;
  co_return;
}

// 0xE0 -> long.
DeviceTask flashId(VirtualCartridge& c) {
  c.sendLong(kCartridgeFlashId);
  co_return;
}

// 0xE1 -> byte, 1 while the game is paused.
DeviceTask lockState(VirtualCartridge& c) {
  c.sendByte(c.state().paused ? 1 : 0);
  co_return;
}

// 0xF0 <- long target, long source, long length.
DeviceTask memcpy(VirtualCartridge& c) {
  const uint32_t target = co_await c.readLong();
  const uint32_t source = co_await c.readLong();
  const uint32_t length = capped(co_await c.readLong());
  std::vector<uint8_t> bytes(length);
  for (uint32_t i = 0; i < length; ++i) bytes[i] = c.state().read(source + i);
  for (uint32_t i = 0; i < length; ++i) c.state().write(target + i, bytes[i]);
}

// 0xF1 <- long search length, long start, long match length, one long per pattern byte;
// -> long address of the first match, 0 when there is none.
DeviceTask hunt(VirtualCartridge& c) {
  const uint32_t searchLength = capped(co_await c.readLong());
  const uint32_t start = co_await c.readLong();
  const uint32_t matchLength = co_await c.readLong();
  std::vector<uint8_t> pattern;
  for (uint32_t i = 0; i < matchLength; ++i) pattern.push_back(static_cast<uint8_t>(co_await c.readLong()));
  uint32_t found = 0;
  for (uint32_t offset = 0; !pattern.empty() && offset + pattern.size() <= searchLength && found == 0; ++offset) {
    bool match = true;
    for (size_t i = 0; i < pattern.size() && match; ++i) match = c.state().read(start + offset + static_cast<uint32_t>(i)) == pattern[i];
    if (match) found = start + offset;
  }
  c.sendLong(found);
}

// 0xA0 <- three longs.
DeviceTask affineFlash(VirtualCartridge& c) {
  for (int i = 0; i < 3; ++i) co_await c.readLong();
}

// 0x90 -> byte: 0, this is not that kind of cartridge.
DeviceTask isZentor(VirtualCartridge& c) {
  c.sendByte(0);
  co_return;
}

// 0x91 <- byte, byte, byte, long, long, long.
DeviceTask patchTest(VirtualCartridge& c) {
  for (int i = 0; i < 3; ++i) co_await c.readByte();
  for (int i = 0; i < 3; ++i) co_await c.readLong();
}

// 0x92 <- long ROM address, long length; -> long: the shadow copy's address.
DeviceTask copyRom(VirtualCartridge& c) {
  co_await c.readLong();
  co_await c.readLong();
  c.sendLong(kShadowRomAddress);
}

// 0x93 <- three longs per entry. The PC sends no count: the entries end where the next
// handshake's ATTN (0xEE) begins, which no console address starts with.
DeviceTask queueWrite(VirtualCartridge& c) {
  c.state().queuedWrites.clear();
  for (;;) {
    const uint8_t next = co_await c.peekByte();
    if (next == kAttn) break;
    const uint32_t address = co_await c.readLong();
    const uint32_t value = co_await c.readLong();
    const uint32_t width = co_await c.readLong();
    c.state().queuedWrites.push_back({address, value, width});
  }
}

// 0x94: runs the queued writes.
DeviceTask execWrite(VirtualCartridge& c) {
  for (const auto& [address, value, width] : c.state().queuedWrites) {
    writeValue(c.state(), address, value, width == 1 || width == 2 ? width : 4);
  }
  c.state().queuedWrites.clear();
  co_return;
}

DeviceTask nothing(VirtualCartridge&) { co_return; }

// 0x71 <- byte; -> byte capabilities.
DeviceTask getCaps(VirtualCartridge& c) {
  co_await c.readByte();
  c.sendByte(0x01);
}

DeviceTask lockUi(VirtualCartridge& c) {
  c.state().uiLocked = true;
  co_return;
}

DeviceTask unlockUi(VirtualCartridge& c) {
  c.state().uiLocked = false;
  co_return;
}

// 0x77 -> byte 0x12: the link software is in charge of the console.
DeviceTask uiStatus(VirtualCartridge& c) {
  const auto fault = c.strike(FaultKind::UiStatus);
  c.sendByte(fault ? fault->value : kUiStatusReady);
  co_return;
}

// 0x7B -> long, share of the cheat area in use in percent.
DeviceTask cheatMemory(VirtualCartridge& c) {
  c.sendLong(c.state().cheatMemoryPercent());
  co_return;
}

// 0x7C -> byte save type, 12 bytes title (zero-padded), word game identifier.
DeviceTask saveInfo(VirtualCartridge& c) {
  const InsertedGame& game = c.state().game;
  c.sendByte(game.saveType);
  for (size_t i = 0; i < 12; ++i) c.sendByte(i < game.title.size() ? static_cast<uint8_t>(game.title[i]) : 0);
  c.sendWord(game.id);
  co_return;
}

}  // namespace

void installCommandSetHandlers(VirtualCartridge& c) {
  const struct {
    uint8_t id;
    CommandHandler handler;
  } table[] = {
      {CMD_EXECUTE, execute},       {CMD_GET_BYTE, getByte},       {CMD_GET_BLOCK, getBlock},
      {CMD_SEND_BYTE, sendByte},    {CMD_SEND_BLOCK, sendBlock},   {CMD_MALLOC, malloc},
      {CMD_FREE, free},             {CMD_EXCEPTION, exception},    {CMD_SEND_CMDS, sendCommands},
      {CMD_FILL, fill},             {CMD_CRC, crc},                {CMD_FLASH, programFlash},
      {CMD_GET_WORD, getWord},      {CMD_GET_LONG, getLong},       {CMD_SEND_WORD, sendWord},
      {CMD_SEND_LONG, sendLong},    {CMD_MALLOC_INF, mallocInfo},  {CMD_SWITCH_BAUD, switchBaud},
      {CMD_SHADOW_ROM, shadowRom},  {CMD_PAUSE, pause},            {CMD_UNPAUSE, unpause},
      {CMD_FLASH_ID, flashId},      {CMD_LOCK_STATE, lockState},   {CMD_MEMCPY, memcpy},
      {CMD_HUNT, hunt},             {CMD_FILL_WORD, fillWord},     {CMD_FILL_LONG, fillLong},
      {CMD_AFFINE_FLASH, affineFlash}, {CMD_IS_ZENTOR, isZentor},  {CMD_PATCH_TEST, patchTest},
      {CMD_COPY_ROM, copyRom},      {CMD_QUEUE_WRITE, queueWrite}, {CMD_EXEC_WRITE, execWrite},
      {CMD_BOOT_MODULE, nothing},   {CMD_GET_CAPS, getCaps},       {CMD_READYFORFLASH, nothing},
      {CMD_LOCK_UI, lockUi},        {CMD_LOCK_UI_ALT, lockUi},     {CMD_UI_STATUS, uiStatus},
      {CMD_UNLOCK_UI, unlockUi},    {CMD_CHEAT_MEMORY, cheatMemory}, {CMD_SAVE_INFO, saveInfo},
  };
  for (const auto& entry : table) c.setHandler(entry.id, entry.handler);
  installCheatServiceHandlers(c);
  installMultibootServiceHandlers(c);
  installSaveServiceHandlers(c);
}

}  // namespace tovrik::sim
