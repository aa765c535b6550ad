#pragma once
// Where the cartridge's firmware publishes its layout (console addresses), as both ends of the
// link see it:
//   0x080000C4            long: vector table address, valid from 0x08000000 to 0x08040000
//   global-offset table   9 longs: word 0 firmware information block, word 4 start of the
//                         cheat area, word 6 its end (capacity = word 6 - word 4)
//   information block     88 bytes: @0x30 s32 third version field, @0x4E s8 first version
//                         field, @0x4F s8 second version field, @0x50 u32 flash size in KB
//   cheat area            the cheat image: 12-byte header (C, U, CRC), then C payload bytes

#include <cstdint>

namespace tovrik::link {

inline constexpr uint32_t kRomStart = 0x08000000;
inline constexpr uint32_t kVectorTableAddressPointer = 0x080000C4;
inline constexpr uint32_t kVectorTableLowest = 0x08000000;
inline constexpr uint32_t kVectorTableHighest = 0x08040000;

inline constexpr uint32_t kOffsetTableBytes = 36;
inline constexpr uint32_t kOffsetTableInfoWord = 0;
inline constexpr uint32_t kOffsetTableCheatStartWord = 4;
inline constexpr uint32_t kOffsetTableCheatEndWord = 6;

inline constexpr uint32_t kInfoBlockBytes = 88;
inline constexpr uint32_t kInfoThirdVersion = 0x30;
inline constexpr uint32_t kInfoFirstVersion = 0x4E;
inline constexpr uint32_t kInfoSecondVersion = 0x4F;
inline constexpr uint32_t kInfoFlashKilobytes = 0x50;

// Byte offset of a word of the global-offset table.
constexpr uint32_t offsetTableWord(uint32_t word) { return 4 * word; }

static_assert(offsetTableWord(kOffsetTableCheatEndWord) + 4 <= kOffsetTableBytes);
static_assert(kInfoFlashKilobytes + 4 <= kInfoBlockBytes && kInfoThirdVersion + 4 <= kInfoBlockBytes);

}  // namespace tovrik::link
