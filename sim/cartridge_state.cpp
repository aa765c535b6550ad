/*
 * Keeps the virtual cartridge's memory as three byte vectors mapped at console addresses.
 * CartridgeState builds the default firmware image, answers console reads and writes, copies
 * console memory into the flash, and hands out first-fit blocks from two arenas. It finds the
 * cheat area through the global-offset table in the flash itself, so a reprogrammed table moves
 * it. The folder functions mirror each other: store writes four binary files and a key=value text
 * file, and load checks the binary sizes and parses the text into a fresh state, replacing the
 * caller's only on success.
 */
#include "sim/cartridge_state.h"

#include <algorithm>
#include <charconv>
#include <sstream>

#include "app/atomic_file.h"
#include "app/byte_order.h"
#include "app/crc16.h"
#include "app/number_text.h"
#include "link/rom_layout.h"

namespace tovrik::sim {
namespace {

void putLong(std::vector<uint8_t>& bytes, uint32_t offset, uint32_t value) { app::writeLittleLong(bytes, offset, value); }

// Pairs a console base address with the vector behind it, for read's lookup.
struct Region {
  uint32_t base;
  const std::vector<uint8_t>* bytes;
};

// The XRAM arena runs from 0x02010000 to 0x02040000 (0x30000 bytes), and the WRAM arena from
// 0x03004000 to 0x03007C00 (0x3C00 bytes).
constexpr uint32_t kXramArenaStart = kXramBase + 0x10000;
constexpr uint32_t kXramArenaEnd = kXramBase + kXramSize;
constexpr uint32_t kWramArenaStart = kWramBase + 0x4000;
constexpr uint32_t kWramArenaEnd = kWramBase + 0x7C00;

// Rejects any file of the wrong size, so later indexing by address stays inside each vector.
bool readExact(const std::filesystem::path& path, size_t size, std::vector<uint8_t>& bytes, std::string& error) {
  std::string reason;
  if (!app::readWholeFile(path, bytes, &reason)) {
    error = "cannot read " + path.string() + ": " + reason;
    return false;
  }
  if (bytes.size() != size) {
    error = path.string() + " holds " + std::to_string(bytes.size()) + " bytes instead of " + std::to_string(size);
    return false;
  }
  return true;
}

}  // namespace

// Two lowercase digits per byte, high nibble first: {0x4B, 0x0A} gives "4b0a".
std::string hexText(std::span<const uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (uint8_t b : bytes) {
    text += kDigits[b >> 4];
    text += kDigits[b & 15];
  }
  return text;
}

// An odd length fails at once. Each pair must be fully consumed by from_chars, so "4g" stops after
// one character and fails, and `bytes` may then hold a partial result.
bool parseHexText(std::string_view text, std::vector<uint8_t>& bytes) {
  if (text.size() % 2 != 0) return false;
  bytes.clear();
  for (size_t i = 0; i < text.size(); i += 2) {
    uint8_t value = 0;
    const auto [end, ec] = std::from_chars(text.data() + i, text.data() + i + 2, value, 16);
    if (ec != std::errc() || end != text.data() + i + 2) return false;
    bytes.push_back(value);
  }
  return true;
}

CartridgeState CartridgeState::makeDefault() {
  CartridgeState state;
  auto& rom = state.flash;
  // Offsets into the vector: the info block at 0x100, the table at 0x200, the cheat area at
  // 0x10000.
  const uint32_t info = kDefaultInfoBlock - kRomBase;
  const uint32_t table = kDefaultOffsetTable - kRomBase;
  const uint32_t cheats = kDefaultCheatAreaStart - kRomBase;
  // Only the first 0x10000 bytes are zeroed; the rest keeps the member initializer's 0xFF, which
  // is the erased cheat area.
  std::fill(rom.begin(), rom.begin() + cheats, 0x00);
  putLong(rom, 0, 0xEA00002E);  // branch over the header to the entry at 0xC0
  const std::string name = "TOVRIK VCART";
  std::copy(name.begin(), name.end(), rom.begin() + 0xA0);
  // cheatArea later reads the table's address back from this pointer.
  putLong(rom, kVectorTablePointer - kRomBase, kDefaultOffsetTable);
  // Information block: a name, the three version fields and the flash size.
  const std::string firmware = "Virtual cartridge firmware";
  std::copy(firmware.begin(), firmware.end(), rom.begin() + info);
  putLong(rom, info + link::kInfoThirdVersion, 1);
  rom[info + link::kInfoFirstVersion] = 1;
  rom[info + link::kInfoSecondVersion] = 0;
  putLong(rom, info + link::kInfoFlashKilobytes, kFlashSize / 1024);
  // Global-offset table.
  putLong(rom, table + link::offsetTableWord(link::kOffsetTableInfoWord), kDefaultInfoBlock);
  // The cheat area spans 0x08010000 to 0x08020000, the upper 64 KiB of the flash.
  putLong(rom, table + link::offsetTableWord(link::kOffsetTableCheatStartWord), kDefaultCheatAreaStart);
  putLong(rom, table + link::offsetTableWord(link::kOffsetTableCheatEndWord), kDefaultCheatAreaEnd);
  // An empty cheat image: C = 0, U = 0, CRC of no bytes; the rest of the area is erased flash.
  putLong(rom, cheats + 0, 0);
  putLong(rom, cheats + 4, 0);
  putLong(rom, cheats + 8, app::kCrc16Initial);

  state.game.title = "VIRTUAL GAME";
  state.game.id = 0x4B56;
  state.game.saveType = 4;  // 64K EEPROM
  state.game.chipId = 0;
  state.game.saveData.assign(0x2000, 0xFF);
  return state;
}

// Subtracting the base before comparing keeps unsigned arithmetic exact. For example, 0x02040000 -
// kXramBase = 0x40000 is not below xram's size, so it falls through to 0.
uint8_t CartridgeState::read(uint32_t address) const {
  const Region regions[] = {{kRomBase, &flash}, {kXramBase, &xram}, {kWramBase, &wram}};
  for (const auto& region : regions) {
    if (address >= region.base && address - region.base < region.bytes->size()) {
      return (*region.bytes)[address - region.base];
    }
  }
  return 0;
}

void CartridgeState::write(uint32_t address, uint8_t value) {
  // The flash is absent here, so console writes never reach it.
  if (address >= kXramBase && address - kXramBase < xram.size()) xram[address - kXramBase] = value;
  if (address >= kWramBase && address - kWramBase < wram.size()) wram[address - kWramBase] = value;
}

uint32_t CartridgeState::readLong(uint32_t address) const {
  uint8_t bytes[4];
  // Byte by byte through read, so a long straddling a region's end gets zeros for the unmapped
  // bytes.
  for (uint32_t i = 0; i < 4; ++i) bytes[i] = read(address + i);
  return app::readLittleLong(bytes);
}

bool CartridgeState::programFlash(uint32_t source, uint32_t target, uint32_t size) {
  // Checks the offset, then the room left. Target 0x0801FFFC with size 8 has offset 0x1FFFC,
  // leaving only 4 bytes, so it fails. The bytes are gathered before copying, so a source inside
  // the flash is read unchanged.
  if (target < kRomBase || target - kRomBase > flash.size() || size > flash.size() - (target - kRomBase)) return false;
  std::vector<uint8_t> bytes(size);
  for (uint32_t i = 0; i < size; ++i) bytes[i] = read(source + i);
  std::copy(bytes.begin(), bytes.end(), flash.begin() + (target - kRomBase));
  return true;
}

uint32_t CartridgeState::arenaStart(uint32_t region) const {
  // Region 0 is WRAM; every other value means XRAM.
  return region == 0 ? kWramArenaStart : kXramArenaStart;
}

uint32_t CartridgeState::arenaSize(uint32_t region) const {
  return region == 0 ? kWramArenaEnd - kWramArenaStart : kXramArenaEnd - kXramArenaStart;
}

// Sizes are stored unrounded and rounded again whenever a block is stepped over. Example: WRAM
// holding {0x03004000, 6}, a request for 4 finds no gap before it, moves the candidate to
// 0x03004000 + 8, and returns 0x03004008.
uint32_t CartridgeState::allocate(uint32_t region, uint32_t size) {
  if (size == 0 || size > arenaSize(region)) return 0;
  const uint32_t rounded = (size + 3u) & ~3u;
  std::vector<Allocation> taken;
  for (const auto& a : allocations) {
    if (a.region == region) taken.push_back(a);
  }
  std::sort(taken.begin(), taken.end(), [](const Allocation& a, const Allocation& b) { return a.address < b.address; });
  uint32_t candidate = arenaStart(region);
  const uint32_t end = arenaStart(region) + arenaSize(region);
  for (const auto& a : taken) {
    // Stops at the first block with a gap of at least `rounded` before it: the first fit.
    if (a.address >= candidate && a.address - candidate >= rounded) break;
    candidate = std::max(candidate, a.address + ((a.size + 3u) & ~3u));
  }
  // Tests candidate > end first, so end - candidate cannot wrap.
  if (candidate > end || end - candidate < rounded) return 0;
  allocations.push_back({region, candidate, size});
  return candidate;
}

// Only an exact start address in the same region matches; an address inside a block is not found.
bool CartridgeState::release(uint32_t region, uint32_t address) {
  auto it = std::find_if(allocations.begin(), allocations.end(),
                         [&](const Allocation& a) { return a.region == region && a.address == address; });
  if (it == allocations.end()) return false;
  allocations.erase(it);
  return true;
}

bool CartridgeState::cheatArea(uint32_t& start, uint32_t& end) const {
  const uint32_t table = readLong(kVectorTablePointer);
  // The table address must lie within the link's vector-table bounds. An empty or reversed area
  // counts as absent.
  if (table < link::kVectorTableLowest || table > link::kVectorTableHighest) return false;
  start = readLong(table + link::offsetTableWord(link::kOffsetTableCheatStartWord));
  end = readLong(table + link::offsetTableWord(link::kOffsetTableCheatEndWord));
  return end > start;
}

uint32_t CartridgeState::cheatMemoryPercent() const {
  uint32_t start = 0, end = 0;
  if (!cheatArea(start, end)) return 0;
  // The image's first long plus the 12 header bytes, computed in 64 bits so that multiplying by
  // 100 cannot overflow. A 4096-byte image in 64 KiB gives 6 percent; the result is capped at 100.
  const uint64_t used = static_cast<uint64_t>(readLong(start)) + 12;
  return static_cast<uint32_t>(std::min<uint64_t>(100, used * 100 / (end - start)));
}

bool loadCartridgeFolder(const std::filesystem::path& folder, CartridgeState& state, std::string& error) {
  std::error_code ec;
  const auto description = folder / "cartridge.txt";
  // Without cartridge.txt the folder gets the default cartridge, written out at once.
  if (!std::filesystem::exists(description, ec)) {
    state = CartridgeState::makeDefault();
    std::filesystem::create_directories(folder, ec);
    if (ec) {
      error = "cannot create the folder " + folder.string() + ": " + ec.message();
      return false;
    }
    return storeCartridgeFolder(folder, state, error);
  }
  CartridgeState loaded;
  std::vector<uint8_t> text;
  if (!readExact(folder / "flash.bin", kFlashSize, loaded.flash, error) ||
      !readExact(folder / "xram.bin", kXramSize, loaded.xram, error) ||
      !readExact(folder / "wram.bin", kWramSize, loaded.wram, error)) {
    return false;
  }
  std::string reason;
  if (!app::readWholeFile(description, text, &reason)) {
    error = "cannot read " + description.string() + ": " + reason;
    return false;
  }
  // save.bin is optional; a missing or unreadable one leaves an empty save.
  if (!app::readWholeFile(folder / "save.bin", loaded.game.saveData, &reason)) loaded.game.saveData.clear();
  std::istringstream lines(std::string(text.begin(), text.end()));
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    ++number;
    // Blank lines and lines starting with # are skipped. A line without '=' gets an empty value,
    // which every known key then rejects.
    if (line.empty() || line[0] == '#') continue;
    const auto eq = line.find('=');
    const std::string key = line.substr(0, eq == std::string::npos ? line.size() : eq);
    const std::string value = eq == std::string::npos ? std::string() : line.substr(eq + 1);
    uint32_t n = 0;
    bool ok = true;
    if (key == "title") {
      std::vector<uint8_t> bytes;
      // The title is stored as hex so any byte survives the text format, at most 12 bytes of it.
      ok = parseHexText(value, bytes) && bytes.size() <= 12;
      loaded.game.title.assign(bytes.begin(), bytes.end());
    } else if (key == "id") {
      ok = app::parseNumber(value, n) && n <= 0xFFFF;
      loaded.game.id = static_cast<uint16_t>(n);
    } else if (key == "save-type") {
      ok = app::parseNumber(value, n) && n <= 0xFF;
      loaded.game.saveType = static_cast<uint8_t>(n);
    } else if (key == "chip") {
      ok = app::parseNumber(value, n) && n <= 0xFFFF;
      loaded.game.chipId = static_cast<uint16_t>(n);
    } else if (key == "ui-locked" || key == "paused") {
      // Only "0" and "1" are accepted.
      ok = value == "0" || value == "1";
      (key == "paused" ? loaded.paused : loaded.uiLocked) = value == "1";
    } else if (key == "allocation") {
      std::istringstream fields(value);
      std::string region, address, size;
      Allocation a;
      // Three whitespace-separated fields: region, address and size.
      ok = static_cast<bool>(fields >> region >> address >> size) && app::parseNumber(region, a.region) &&
           app::parseNumber(address, a.address) && app::parseNumber(size, a.size);
      loaded.allocations.push_back(a);
    } else {
      // Unknown keys fail; the error names the file and line number.
      ok = false;
    }
    if (!ok) {
      error = description.string() + ":" + std::to_string(number) + ": cannot read \"" + line + "\"";
      return false;
    }
  }
  // The caller's state changes only after every file and line has been read.
  state = std::move(loaded);
  return true;
}

bool storeCartridgeFolder(const std::filesystem::path& folder, const CartridgeState& state, std::string& error) {
  std::ostringstream text;
  text << "# virtual cartridge\n";
  // The title goes out as hex, the form the load side parses back.
  text << "title=" << hexText(std::span(reinterpret_cast<const uint8_t*>(state.game.title.data()), state.game.title.size()))
       << "\n";
  // std::hex stays set on the stream, so each decimal field switches back with std::dec.
  text << "id=0x" << std::hex << state.game.id << "\n";
  text << "save-type=" << std::dec << int(state.game.saveType) << "\n";
  text << "chip=0x" << std::hex << state.game.chipId << std::dec << "\n";
  text << "ui-locked=" << (state.uiLocked ? 1 : 0) << "\n";
  text << "paused=" << (state.paused ? 1 : 0) << "\n";
  for (const auto& a : state.allocations) {
    text << "allocation=" << a.region << " 0x" << std::hex << a.address << std::dec << " " << a.size << "\n";
  }
  // queuedWrites are not written, so they are lost between runs.
  const std::string description = text.str();
  const struct {
    const char* name;
    std::span<const uint8_t> bytes;
  } files[] = {
      {"flash.bin", state.flash},
      {"xram.bin", state.xram},
      {"wram.bin", state.wram},
      {"save.bin", state.game.saveData},
      {"cartridge.txt", std::span(reinterpret_cast<const uint8_t*>(description.data()), description.size())},
  };
  for (const auto& file : files) {
    std::string reason;
    // Each file is replaced atomically, but one at a time. If a later one fails, the earlier ones
    // are already new; cartridge.txt goes last.
    if (!app::writeFileAtomically(folder / file.name, file.bytes, &reason)) {
      error = "cannot write " + (folder / file.name).string() + ": " + reason;
      return false;
    }
  }
  return true;
}

}  // namespace tovrik::sim
