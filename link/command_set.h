#pragma once
// The cartridge's command set: each operation writes its command-log line, frames the command
// with SendCommand, then sends its arguments and reads its replies with the port's stream
// primitives in a fixed order (every word and long most significant byte first). Every
// operation returns whether it succeeded; a failed step writes one diagnostic line naming it.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tovrik::link {

class CommandLog;
class Diagnostics;
class LinkProtocol;
class ProgressMeter;
class UsbHidPort;

inline constexpr uint32_t kBlockChunkSize = 16384;
inline constexpr int kBlockChunkRetries = 3;
inline constexpr uint8_t kUiStatusReady = 0x12;
inline constexpr uint32_t kMostCheatMemoryPercent = 100;

// What GBA_MallocInfo reads: five longs, stored into fields 1, 2, 5, 3, 4 in wire order.
struct MallocInfo {
  uint32_t field1 = 0;
  uint32_t field2 = 0;
  uint32_t field3 = 0;
  uint32_t field4 = 0;
  uint32_t field5 = 0;
};

struct BootPatchRecord {
  bool firstFlag = false;
  bool secondFlag = false;
  uint8_t thirdField = 0;
  uint32_t longs[3] = {0, 0, 0};
};

struct QueuedWrite {
  uint32_t first = 0;
  uint32_t second = 0;
  uint32_t third = 0;
};

// What GBA_GetSaveInfo fills; zero-filled when the command is refused.
struct SaveInfo {
  uint32_t saveType = 0;
  char title[13] = {};  // 12 bytes and a terminating zero
  uint32_t gameId = 0;
  std::string titleText() const { return std::string(title); }
};

class CommandSet {
 public:
  CommandSet(UsbHidPort& port, LinkProtocol& protocol, ProgressMeter& meter, CommandLog& log,
             Diagnostics& diagnostics)
      : port_(port), protocol_(protocol), meter_(meter), log_(log), diagnostics_(diagnostics) {}

  UsbHidPort& port() { return port_; }
  LinkProtocol& protocol() { return protocol_; }
  ProgressMeter& meter() { return meter_; }
  CommandLog& log() { return log_; }
  Diagnostics& diagnostics() { return diagnostics_; }
  bool SendCommand(uint8_t command_id);

  bool GBA_Exec(uint32_t address);
  bool GBA_GetByte(uint32_t& value, uint32_t address);
  bool GBA_SendByte(uint8_t value, uint32_t address);
  bool GBA_GetWord(uint32_t& value, uint32_t address);
  bool GBA_SendWord(uint16_t value, uint32_t address);
  bool GBA_GetLong(uint32_t& value, uint32_t address);
  bool GBA_SendLong(uint32_t value, uint32_t address);
  // Reads length bytes (rounded up to a multiple of 4) in chunks of at most 16384 bytes, each
  // tried up to four times: a chunk that does not match the cartridge's CRC of it is read again
  // (each new attempt announced). `buffer` holds the rounded length, or nothing on failure.
  bool GBA_GetBlock(std::vector<uint8_t>& buffer, uint32_t address, uint32_t length);
  bool GBA_SendBlock(std::span<const uint8_t> data, uint32_t address);
  bool GBA_Malloc(uint32_t region, uint32_t& address, uint32_t size);
  bool GBA_Free(uint32_t region, uint32_t address);
  bool GBA_MallocInfo(uint32_t region, MallocInfo& info);
  bool GBA_Exception(uint8_t id);
  bool GBA_GetCommsCommands(std::vector<uint32_t>& list);
  bool GBA_Fill(uint32_t address, uint8_t value, uint32_t length);
  bool GBA_FillWord(uint32_t address, uint16_t value, uint32_t length);
  bool GBA_FillLong(uint32_t address, uint32_t value, uint32_t length);
  bool GBA_GetCRC(uint32_t address, uint32_t length, uint32_t& crc);
  bool GBA_ProgramFlash(uint32_t source, uint32_t target, uint32_t size);
  bool GBA_SwitchBaud(uint32_t index);
  bool GBA_ShadowROM(uint32_t& address);
  bool GBA_Lock(bool on);
  bool GBA_GetFlashID(uint32_t& id);
  bool GBA_IsLocked(bool& locked);
  bool GBA_Memcpy(uint32_t target, uint32_t source, uint32_t length);
  bool GBA_HuntMem(std::span<const uint8_t> pattern, uint32_t match_length, uint32_t start, uint32_t search_length,
                   uint32_t& found);
  bool GBA_AffineFlash(uint32_t a, uint32_t b, uint32_t c);
  bool GBA_IsZentor(bool& yes);
  bool GBA_BootPatch(const BootPatchRecord& record);
  bool GBA_CopyRom(uint32_t address, uint32_t length, uint32_t& result);
  bool GBA_QueueWrite(std::span<const QueuedWrite> triples);
  bool GBA_ExecWrite();
  bool GBA_BootModule();
  bool GBA_GetCaps(uint8_t value, uint32_t& caps);
  bool GBA_ReadyForFlash();
  bool GBA_LockUI();
  bool GBA_LockUIAlt();
  bool GBA_UIStatus();
  bool GBA_UnlockUI();
  uint32_t GBA_CheatMemoryUsage();
  // The same, false when the command is refused, the reply does not arrive or is no percentage.
  bool GBA_CheatMemoryUsage(uint32_t& percent);
  bool GBA_GetSaveInfo(SaveInfo& info);

 private:
  bool getBlockChunk(uint8_t* out, uint32_t address, uint32_t length);
  bool failWith(const char* line);

  UsbHidPort& port_;
  LinkProtocol& protocol_;
  ProgressMeter& meter_;
  CommandLog& log_;
  Diagnostics& diagnostics_;
};

}  // namespace tovrik::link
