#pragma once
// Console memory read and written so that one fault on the cable cannot pass for success: what a
// read brought, or what a write sent, is compared with the cartridge's own CRC of the range
// (0xC1) at the address meant. A damaged address makes a block read's own CRC agree with bytes
// from elsewhere, and a write's CRC only covers what arrived, not where it went; the range's CRC
// covers both. A CRC on its own, and the save information, are asked twice and must come back
// the same.

#include <cstdint>
#include <span>
#include <vector>

namespace tovrik::link {

class CommandSet;
struct SaveInfo;

// Whether the cartridge's CRC of the range at `address` is the CRC of `expected`; a mismatch
// writes a line naming the range.
bool rangeHolds(CommandSet& gba, uint32_t address, std::span<const uint8_t> expected);

// GBA_GetBlock of exactly `length` bytes, then the range's CRC; `bytes` is empty on failure.
bool checkedGetBlock(CommandSet& gba, std::vector<uint8_t>& bytes, uint32_t address, uint32_t length);
// GBA_GetLong, then the CRC of its four bytes as the console stores them.
bool checkedGetLong(CommandSet& gba, uint32_t& value, uint32_t address);
// GBA_SendBlock, then the CRC of the range written.
bool checkedSendBlock(CommandSet& gba, std::span<const uint8_t> data, uint32_t address);
// GBA_SendLong, then the CRC of the four bytes written.
bool checkedSendLong(CommandSet& gba, uint32_t value, uint32_t address);
// GBA_GetCRC twice; the two answers must agree.
bool checkedGetCRC(CommandSet& gba, uint32_t address, uint32_t length, uint32_t& crc);
// GBA_GetSaveInfo twice (no CRC covers it); two answers that differ are a failed read, which
// leaves `info` zero-filled as a refused one does.
bool checkedGetSaveInfo(CommandSet& gba, SaveInfo& info);

// How long the PC listens, after a command that answers nothing, for an answer all the same.
inline constexpr uint32_t kNoAnswerWaitMs = 100;
// After a command that answers nothing: true when nothing arrives. A command id damaged on its
// way into one that answers (the UI lock 0x75 into the restore 0x74, which sends the game's
// identifier) shows here; what arrived is dropped and a line names it.
bool nothingAnswered(CommandSet& gba);

// GBA_Lock(on), silence behind it, then the lock state query (0xE1) must say the game is paused
// (on) or runs (off).
bool checkedLock(CommandSet& gba, bool on);
// GBA_LockUI (on) or GBA_UnlockUI (off), silence behind it, then the status query must answer
// 0x12. No query tells the lock's own state: the silence shows a command damaged into another.
bool checkedUiLock(CommandSet& gba, bool on);

}  // namespace tovrik::link
