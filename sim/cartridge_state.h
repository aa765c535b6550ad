#pragma once
// What the virtual cartridge remembers: its flash (the ROM at 0x08000000 holding the firmware
// image and the cheat area), the console's work RAM, the regions GBA_Malloc hands out, the
// inserted game with its save memory, and the UI-lock and pause states. It can live in a folder,
// so that what one run writes the next one reads.
//
// Console memory map:
//   0x02000000  256 KiB  external work RAM; "XRAM" allocations from 0x02010000
//   0x03000000   32 KiB  internal work RAM; "WRAM" allocations from 0x03004000 to 0x03007C00
//   0x08000000  128 KiB  flash: the firmware image
// Default firmware image (console addresses):
//   0x080000C4  long     vector table address -> 0x08000200
//   0x08000100  88 bytes information block (fields in link/rom_layout.h)
//   0x08000200  9 longs  global-offset table (words in link/rom_layout.h)
//   0x08010000  64 KiB   cheat area, holding an empty cheat image (C = 0, U = 0, CRC 0xFFFF)

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "link/rom_layout.h"

namespace tovrik::sim {

inline constexpr uint32_t kRomBase = link::kRomStart;
inline constexpr uint32_t kFlashSize = 0x20000;
inline constexpr uint32_t kXramBase = 0x02000000;
inline constexpr uint32_t kXramSize = 0x40000;
inline constexpr uint32_t kWramBase = 0x03000000;
inline constexpr uint32_t kWramSize = 0x8000;
inline constexpr uint32_t kVectorTablePointer = link::kVectorTableAddressPointer;
inline constexpr uint32_t kDefaultInfoBlock = 0x08000100;
inline constexpr uint32_t kDefaultOffsetTable = 0x08000200;
inline constexpr uint32_t kDefaultCheatAreaStart = 0x08010000;
inline constexpr uint32_t kDefaultCheatAreaEnd = 0x08020000;
inline constexpr uint32_t kInfoBlockSize = link::kInfoBlockBytes;

struct Allocation {
  uint32_t region = 0;  // 0 "WRAM", 1 "XRAM"
  uint32_t address = 0;
  uint32_t size = 0;
  bool operator==(const Allocation&) const = default;
};

struct InsertedGame {
  std::string title;  // at most 12 bytes
  uint16_t id = 0;
  uint8_t saveType = 0;
  uint16_t chipId = 0;
  std::vector<uint8_t> saveData;
  bool operator==(const InsertedGame&) const = default;
};

struct CartridgeState {
  std::vector<uint8_t> flash = std::vector<uint8_t>(kFlashSize, 0xFF);
  std::vector<uint8_t> xram = std::vector<uint8_t>(kXramSize, 0);
  std::vector<uint8_t> wram = std::vector<uint8_t>(kWramSize, 0);
  std::vector<Allocation> allocations;
  InsertedGame game;
  bool uiLocked = false;
  bool paused = false;
  // Writes queued by command 0x93 for 0x94 (address, value, width); not kept in the folder.
  std::vector<std::array<uint32_t, 3>> queuedWrites;

  bool operator==(const CartridgeState&) const = default;

  // A cartridge as it leaves the factory: the default firmware image, an empty cheat area and
  // a game with a 64K EEPROM save.
  static CartridgeState makeDefault();

  // Console memory: unmapped addresses read as 0 and ignore writes; the flash is only changed
  // by programFlash.
  uint8_t read(uint32_t address) const;
  void write(uint32_t address, uint8_t value);
  uint32_t readLong(uint32_t address) const;  // little-endian, as the console stores it
  // Copies `size` bytes of console memory at `source` into the flash at `target`; false when
  // the target range is not inside the flash.
  bool programFlash(uint32_t source, uint32_t target, uint32_t size);

  // GBA_Malloc's regions: first fit, 4-byte aligned; 0 when nothing fits.
  uint32_t allocate(uint32_t region, uint32_t size);
  bool release(uint32_t region, uint32_t address);
  uint32_t arenaStart(uint32_t region) const;
  uint32_t arenaSize(uint32_t region) const;

  // The cheat area as the firmware's global-offset table describes it; false when the table is
  // not where it can be read.
  bool cheatArea(uint32_t& start, uint32_t& end) const;
  // Share of the cheat area the stored image takes, in percent (0..100).
  uint32_t cheatMemoryPercent() const;
};

// The folder of --virtual-cartridge DIR: flash.bin, xram.bin, wram.bin, save.bin and
// cartridge.txt (game, states, allocations). A folder without cartridge.txt gets the default
// cartridge. Files are replaced atomically.
bool loadCartridgeFolder(const std::filesystem::path& folder, CartridgeState& state, std::string& error);
bool storeCartridgeFolder(const std::filesystem::path& folder, const CartridgeState& state, std::string& error);

std::string hexText(std::span<const uint8_t> bytes);
bool parseHexText(std::string_view text, std::vector<uint8_t>& bytes);

}  // namespace tovrik::sim
