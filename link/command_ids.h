/*
 * Gives each cartridge command its one-byte id and keeps a table of display names that the command
 * log looks up by id. A compile-time check rejects the table if an id or name appears twice, if a
 * name is empty, or if it holds a service command. Small helpers turn a memory region into its log
 * name and wire byte, and a rate index into the rate the log shows.
 */
#pragma once
// The cartridge's one-byte commands. The named ones, in the order of the command-name table that
// the command log uses, then the service commands, which have no entry there.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tovrik::link {

inline constexpr uint8_t CMD_EXECUTE = 0xB0;
inline constexpr uint8_t CMD_GET_BYTE = 0xB1;
inline constexpr uint8_t CMD_GET_BLOCK = 0xB2;
inline constexpr uint8_t CMD_SEND_BYTE = 0xB3;
inline constexpr uint8_t CMD_SEND_BLOCK = 0xB4;
inline constexpr uint8_t CMD_MALLOC = 0xB5;
inline constexpr uint8_t CMD_FREE = 0xB6;
inline constexpr uint8_t CMD_EXCEPTION = 0xB7;
inline constexpr uint8_t CMD_SEND_CMDS = 0xB8;
inline constexpr uint8_t CMD_FILL = 0xC0;
inline constexpr uint8_t CMD_CRC = 0xC1;
inline constexpr uint8_t CMD_FLASH = 0xC2;
inline constexpr uint8_t CMD_GET_WORD = 0xC3;
inline constexpr uint8_t CMD_GET_LONG = 0xC4;
inline constexpr uint8_t CMD_SEND_WORD = 0xC5;
inline constexpr uint8_t CMD_SEND_LONG = 0xC6;
inline constexpr uint8_t CMD_MALLOC_INF = 0xC7;
inline constexpr uint8_t CMD_SWITCH_BAUD = 0xC8;
inline constexpr uint8_t CMD_SHADOW_ROM = 0xD0;
inline constexpr uint8_t CMD_PAUSE = 0xD1;
inline constexpr uint8_t CMD_UNPAUSE = 0xD2;
inline constexpr uint8_t CMD_GFX_PRIM = 0xD3;
inline constexpr uint8_t CMD_FLASH_ID = 0xE0;
inline constexpr uint8_t CMD_LOCK_STATE = 0xE1;
inline constexpr uint8_t CMD_MEMCPY = 0xF0;
inline constexpr uint8_t CMD_HUNT = 0xF1;
inline constexpr uint8_t CMD_FILL_WORD = 0xF2;
inline constexpr uint8_t CMD_FILL_LONG = 0xF3;
inline constexpr uint8_t CMD_AFFINE_FLASH = 0xA0;
inline constexpr uint8_t CMD_IS_ZENTOR = 0x90;
inline constexpr uint8_t CMD_PATCH_TEST = 0x91;
inline constexpr uint8_t CMD_COPY_ROM = 0x92;
inline constexpr uint8_t CMD_QUEUE_WRITE = 0x93;
inline constexpr uint8_t CMD_EXEC_WRITE = 0x94;
inline constexpr uint8_t CMD_CHEAT_INFO = 0x80;
inline constexpr uint8_t CMD_BOOT_MODULE = 0x70;
inline constexpr uint8_t CMD_GET_CAPS = 0x71;
inline constexpr uint8_t CMD_READYFORFLASH = 0x72;

// The service commands form one unbroken run, 0x73 to 0x7C; commandNamesConsistent tests only
// CMD_BACKUP_SAVE and CMD_SAVE_INFO as its two ends, so a new service command must go inside that
// run to be kept out of the table.
inline constexpr uint8_t CMD_BACKUP_SAVE = 0x73;
inline constexpr uint8_t CMD_RESTORE_SAVE = 0x74;
inline constexpr uint8_t CMD_LOCK_UI = 0x75;
inline constexpr uint8_t CMD_LOCK_UI_ALT = 0x76;
inline constexpr uint8_t CMD_UI_STATUS = 0x77;
inline constexpr uint8_t CMD_UPDATE_CHEATS = 0x78;
inline constexpr uint8_t CMD_UPLOAD_MULTIBOOT = 0x79;
inline constexpr uint8_t CMD_UNLOCK_UI = 0x7A;
inline constexpr uint8_t CMD_CHEAT_MEMORY = 0x7B;
inline constexpr uint8_t CMD_SAVE_INFO = 0x7C;

// One table row: a command id and the name the log writes in front of its detail text, held as a
// view of a string literal.
struct CommandName {
  uint8_t id;
  std::string_view name;
};

// The size 38 must match the rows listed: with more rows the code does not compile, and with fewer
// the rest are value-initialized with id 0 and an empty name, which the empty-name check below
// rejects.
inline constexpr std::array<CommandName, 38> kCommandNames{{
    {CMD_EXECUTE, "CMD_EXECUTE"},       {CMD_GET_BYTE, "CMD_GET_BYTE"},
    {CMD_GET_BLOCK, "CMD_GET_BLOCK"},   {CMD_SEND_BYTE, "CMD_SEND_BYTE"},
    {CMD_SEND_BLOCK, "CMD_SEND_BLOCK"}, {CMD_MALLOC, "CMD_MALLOC"},
    {CMD_FREE, "CMD_FREE"},             {CMD_EXCEPTION, "CMD_EXCEPTION"},
    {CMD_SEND_CMDS, "CMD_SEND_CMDS"},   {CMD_FILL, "CMD_FILL"},
    {CMD_CRC, "CMD_CRC"},               {CMD_FLASH, "CMD_FLASH"},
    {CMD_GET_WORD, "CMD_GET_WORD"},     {CMD_GET_LONG, "CMD_GET_LONG"},
    {CMD_SEND_WORD, "CMD_SEND_WORD"},   {CMD_SEND_LONG, "CMD_SEND_LONG"},
    {CMD_MALLOC_INF, "CMD_MALLOC_INF"}, {CMD_SWITCH_BAUD, "CMD_SWITCH_BAUD"},
    {CMD_SHADOW_ROM, "CMD_SHADOW_ROM"}, {CMD_PAUSE, "CMD_PAUSE"},
    {CMD_UNPAUSE, "CMD_UNPAUSE"},       {CMD_GFX_PRIM, "CMD_GFX_PRIM"},
    {CMD_FLASH_ID, "CMD_FLASH_ID"},     {CMD_LOCK_STATE, "CMD_LOCK_STATE"},
    {CMD_MEMCPY, "CMD_MEMCPY"},         {CMD_HUNT, "CMD_HUNT"},
    {CMD_FILL_WORD, "CMD_FILL_WORD"},   {CMD_FILL_LONG, "CMD_FILL_LONG"},
    {CMD_AFFINE_FLASH, "CMD_AFFINE_FLASH"}, {CMD_IS_ZENTOR, "CMD_IS_ZENTOR"},
    {CMD_PATCH_TEST, "CMD_PATCH_TEST"}, {CMD_COPY_ROM, "CMD_COPY_ROM"},
    {CMD_QUEUE_WRITE, "CMD_QUEUE_WRITE"}, {CMD_EXEC_WRITE, "CMD_EXEC_WRITE"},
    {CMD_CHEAT_INFO, "CMD_CHEAT_INFO"}, {CMD_BOOT_MODULE, "CMD_BOOT_MODULE"},
    {CMD_GET_CAPS, "CMD_GET_CAPS"},     {CMD_READYFORFLASH, "CMD_READYFORFLASH"},
}};

// Searches the 38 rows in order and returns the first match: commandName(0xC1) gives "CMD_CRC",
// while commandName(0x75) and any unlisted id give nullopt, and log_command then writes the detail
// text with no prefix.
constexpr std::optional<std::string_view> commandName(uint8_t id) {
  for (const auto& entry : kCommandNames) {
    if (entry.id == id) return entry.name;
  }
  return std::nullopt;
}

// commandName takes the first row with an id: no id may have two rows, and no service command
// (0x73 to 0x7C, which write no log line) any.
constexpr bool commandNamesConsistent() {
  // Compares every pair of rows at compile time; with 38 rows that is 703 comparisons.
  for (size_t i = 0; i < kCommandNames.size(); ++i) {
    // A service id in the table would make those commands write named log lines.
    if (kCommandNames[i].id >= CMD_BACKUP_SAVE && kCommandNames[i].id <= CMD_SAVE_INFO) return false;
    if (kCommandNames[i].name.empty()) return false;
    for (size_t j = i + 1; j < kCommandNames.size(); ++j) {
      // Names must be unique as well as ids, so two rows cannot share a name under different ids.
      if (kCommandNames[i].id == kCommandNames[j].id || kCommandNames[i].name == kCommandNames[j].name) return false;
    }
  }
  return true;
}
// Breaks the build whenever the table fails any of the checks above.
static_assert(commandNamesConsistent());

// Memory regions of GBA_Malloc, GBA_Free and GBA_MallocInfo: region 0 "WRAM", region 1 "XRAM".
// On the wire the region is one mode byte: 1 for region 0, 0 for any other.
inline constexpr uint32_t kRegionWram = 0;
inline constexpr uint32_t kRegionXram = 1;
// Any region other than 0 or 1 is logged as "Unknown?".
constexpr std::string_view regionName(uint32_t region) {
  return region == kRegionWram ? "WRAM" : region == kRegionXram ? "XRAM" : "Unknown?";
}
// The wire byte is the reverse of the region number: WRAM (0) goes as 1 and XRAM (1) as 0, and an
// unknown region such as 5 also goes as 0, so it reaches the cartridge as XRAM.
constexpr uint8_t regionModeByte(uint32_t region) { return region == kRegionWram ? 1 : 0; }

// Transfer rates of GBA_SwitchBaud by index; any other index is logged as 999.
constexpr int baudRate(uint32_t index) {
  constexpr int rates[] = {9600, 38400, 57600, 115200};
  // Index 2 gives 57600 and index 4 or above gives 999; this value only feeds the log line, and
  // the index itself is what gets sent.
  return index < 4 ? rates[index] : 999;
}

}  // namespace tovrik::link
