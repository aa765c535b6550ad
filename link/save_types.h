#pragma once
// The save memory types as the cartridge reports them (one byte), with their data sizes and the
// line written when one is detected.

#include <array>
#include <cstdint>
#include <string_view>

namespace tovrik::link {

struct SaveType {
  uint32_t type;
  std::string_view memory;
  uint32_t dataSize;  // bytes; 0 for no save memory
  std::string_view detectedLine;
};

inline constexpr std::array<SaveType, 7> kSaveTypes{{
    {0, "no save memory", 0, "No save detected on cartridge\n"},
    {1, "64K SRAM", 0x10000, "64K SRAM save detected\n"},
    {2, "32K SRAM", 0x8000, "32K SRAM save detected\n"},
    {3, "4K EEPROM", 0x200, "4K EEPROM save detected\n"},
    {4, "64K EEPROM", 0x2000, "64K EEPROM save detected\n"},
    {5, "512K FLASH", 0x10000, "512K FLASH save detected\n"},
    {6, "1M FLASH", 0x20000, "1M FLASH save detected\n"},
}};

inline constexpr std::string_view kUnidentifiedSaveTypeLine = "Unidentified save type\n";

constexpr const SaveType* findSaveType(uint32_t type) {
  for (const auto& entry : kSaveTypes) {
    if (entry.type == type) return &entry;
  }
  return nullptr;
}

// The types are the rows' positions (a type is its own index), so each is there exactly once.
constexpr bool saveTypesInOrder() {
  for (size_t i = 0; i < kSaveTypes.size(); ++i) {
    if (kSaveTypes[i].type != i || (kSaveTypes[i].dataSize == 0) != (i == 0)) return false;
  }
  return true;
}
static_assert(saveTypesInOrder());

}  // namespace tovrik::link
