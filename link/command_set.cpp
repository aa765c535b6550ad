/*
 * Sends each cartridge command in a fixed order: it writes the log line, sends the command id
 * through the protocol, then sends the operands and reads the answers through the port. A failed
 * step usually writes one diagnostics line and returns false. Block reads are split into chunks,
 * each checked against the cartridge's CRC and read again after a failure up to a set number of
 * times. Block sends are checked against the CRC the cartridge reports, and both kinds of transfer
 * tick the progress meter while it is active. The service commands write no log line.
 */
#include "link/command_set.h"

#include <algorithm>
#include <cstring>

#include "app/crc16.h"
#include "link/command_ids.h"
#include "link/command_log.h"
#include "link/diagnostics.h"
#include "link/link_protocol.h"
#include "link/progress_meter.h"
#include "link/save_types.h"
#include "link/usb_hid_port.h"

namespace tovrik::link {

// Every command method calls this first; when it fails, none of that command's operands are sent.
bool CommandSet::SendCommand(uint8_t command_id) { return protocol_.SendCommand(command_id); }

// Writes the line and returns false, so `return failWith(...)` ends a method in one statement.
bool CommandSet::failWith(const char* line) {
  diagnostics_.write(line);
  return false;
}

// 0xB0: long address.
bool CommandSet::GBA_Exec(uint32_t address) {
  // The log line comes before the send, so a command the cartridge refuses still appears in the
  // log.
  log_.log_command(CMD_EXECUTE, "0x%08X", address);
  if (!SendCommand(CMD_EXECUTE)) return failWith("GBA_Exec Failed!\n");
  if (!port_.send_long(address)) return failWith("Failed sending address\n");
  return true;
}

// 0xB1: long address -> byte.
bool CommandSet::GBA_GetByte(uint32_t& value, uint32_t address) {
  log_.log_command(CMD_GET_BYTE, "0x%08X", address);
  if (!SendCommand(CMD_GET_BYTE)) return failWith("GBA_GetByte Failed!\n");
  if (!port_.send_long(address)) return failWith("Failed on sending address\n");
  if (!port_.get_byte(value)) return failWith("Failed getting byte\n");
  return true;
}

// 0xB3: long address, byte value.
bool CommandSet::GBA_SendByte(uint8_t value, uint32_t address) {
  log_.log_command(CMD_SEND_BYTE, "0x%08X", address);
  if (!SendCommand(CMD_SEND_BYTE)) return failWith("GBA_SendByte Failed!\n");
  if (!port_.send_long(address)) return failWith("Failed on sending address\n");
  if (!port_.send_byte(value)) return failWith("Failed sending byte\n");
  return true;
}

// 0xC3: long address -> word.
bool CommandSet::GBA_GetWord(uint32_t& value, uint32_t address) {
  log_.log_command(CMD_GET_WORD, "0x%08X", address);
  if (!SendCommand(CMD_GET_WORD)) return failWith("GBA_GetWord Failed\n");
  if (!port_.send_long(address)) return failWith("Error sending address\n");
  if (!port_.get_word(value)) return failWith("Error getting word\n");
  return true;
}

// 0xC5: long address, word value.
bool CommandSet::GBA_SendWord(uint16_t value, uint32_t address) {
  log_.log_command(CMD_SEND_WORD, "addr = 0x%08X, val = 0x%04X", address, value);
  if (!SendCommand(CMD_SEND_WORD)) return failWith("GBA_SendWord Failed\n");
  if (!port_.send_long(address)) return failWith("Error sending addr\n");
  if (!port_.send_word(value)) return failWith("Error sending word value\n");
  return true;
}

// 0xC4: long address -> long.
bool CommandSet::GBA_GetLong(uint32_t& value, uint32_t address) {
  log_.log_command(CMD_GET_LONG, "0x%08X", address);
  if (!SendCommand(CMD_GET_LONG)) return failWith("GBA_GetLong Failed\n");
  if (!port_.send_long(address)) return failWith("Error sending addr\n");
  if (!port_.get_long(value)) return failWith("Error getting lword\n");
  return true;
}

// 0xC6: long address, long value.
bool CommandSet::GBA_SendLong(uint32_t value, uint32_t address) {
  log_.log_command(CMD_SEND_LONG, "addr = 0x%08X, val = 0x%08X", address, value);
  if (!SendCommand(CMD_SEND_LONG)) return failWith("GBA_SendLong Failed\n");
  if (!port_.send_long(address)) return failWith("Error sending addr\n");
  if (!port_.send_long(value)) return failWith("Error sending lword\n");
  return true;
}

// 0xB2, one chunk: long address, long length -> word CRC of the chunk, then length bytes.
bool CommandSet::getBlockChunk(uint8_t* out, uint32_t address, uint32_t length) {
  log_.log_command(CMD_GET_BLOCK, "addr = 0x%08X - len = %d", address, static_cast<int>(length));
  if (!SendCommand(CMD_GET_BLOCK)) return failWith("GBA_GetBlock Failed!\n");
  if (!port_.send_long(address)) return failWith("Failed on sending address\n");
  if (!port_.send_long(length)) return failWith("Failed on sending length\n");
  uint32_t cartridgeCrc = 0;
  // The cartridge sends the chunk's CRC before the bytes, so the check has to wait until all
  // `length` bytes have arrived.
  if (!port_.get_word(cartridgeCrc)) return failWith("Failed getting crc\n");
  for (uint32_t i = 0; i < length; ++i) {
    uint32_t byte = 0;
    if (!port_.get_byte(byte)) {
      // The byte count in this line starts from 1, so a failure on the first byte shows as "1 /
      // length".
      diagnostics_.print("Failed on get_byte (%d / %d)\n", static_cast<int>(i + 1), static_cast<int>(length));
      return false;
    }
    out[i] = static_cast<uint8_t>(byte);
    // One tick per byte received.
    if (meter_.active()) meter_.progress_tick();
  }
  // Bytes that do not match the cartridge's CRC of them are a failed read.
  const uint16_t pcCrc = app::crc16(std::span<const uint8_t>(out, length));
  if (cartridgeCrc != pcCrc) {
    diagnostics_.print("GBA Reports bad CRC (GBA = %04X, PC = %04X)\n", cartridgeCrc, pcCrc);
    return false;
  }
  return true;
}

bool CommandSet::GBA_GetBlock(std::vector<uint8_t>& buffer, uint32_t address, uint32_t length) {
  // Rounds up to a multiple of four: 5 becomes 8 and 8 stays 8. A length of 0, or one above
  // 0xFFFFFFFC (0xFFFFFFFE + 3 wraps to 1, and 1 & ~3 is 0), rounds to 0 and is refused.
  const uint32_t rounded = (length + 3u) & ~3u;
  if (rounded == 0) {
    diagnostics_.print("GBA_GetBlock - Bad size (internal fault) = %d\n", static_cast<int>(rounded));
    return false;
  }
  // The buffer holds the rounded size, so up to three bytes beyond `length` are read and handed
  // back too.
  buffer.assign(rounded, 0);
  uint32_t position = 0;
  // The retry budget covers one chunk at a time and is refilled after each chunk that succeeds, so
  // a long read can survive many failures that are spread apart.
  int retries = kBlockChunkRetries;
  while (position < rounded) {
    // Every chunk is kBlockChunkSize bytes except the last, which takes what remains; a failed
    // chunk is read again at the same position.
    const uint32_t chunk = std::min(rounded - position, kBlockChunkSize);
    if (getBlockChunk(buffer.data() + position, address + position, chunk)) {
      position += chunk;
      retries = kBlockChunkRetries;
      continue;
    }
    // Steps the meter back by kProgressStep for the chunk that failed before it is tried again.
    if (meter_.active()) meter_.move_back(kProgressStep);
    if (retries == 0) {
      // Nothing of a read that failed is handed on.
      buffer.clear();
      return false;
    }
    // If kBlockChunkRetries is R, the first repeat prints attempt 2 of R+1 and the last prints R+1
    // of R+1; if that one fails, retries is 0 and the read ends.
    diagnostics_.print("GBA_GetBlock: reading 0x%08X again (attempt %d of %d)\n", address + position,
                       kBlockChunkRetries - retries + 2, kBlockChunkRetries + 1);
    --retries;
  }
  return true;
}

// 0xB4: long address, long length, the data in 62-byte reports -> word CRC of what arrived.
bool CommandSet::GBA_SendBlock(std::span<const uint8_t> data, uint32_t address) {
  const uint32_t length = static_cast<uint32_t>(data.size());
  log_.log_command(CMD_SEND_BLOCK, "addr = 0x%08X - len = %d", address, static_cast<int>(length));
  if (!SendCommand(CMD_SEND_BLOCK)) return failWith("GBA_SendBlock Failed!\n");
  if (!port_.send_long(address)) return failWith("Failed on sending address\n");
  if (!port_.send_long(length)) return failWith("Failed on sending length\n");
  // The PC's CRC covers the whole of `data` and is worked out before any byte is sent.
  const uint16_t pcCrc = app::crc16(data);
  uint32_t sent = 0;
  while (sent < length) {
    // Data goes out in pieces of at most kReportPayloadSize bytes: 130 bytes go as 62, 62 and 6.
    const uint32_t piece = std::min<uint32_t>(length - sent, kReportPayloadSize);
    if (!port_.write_bytes(data.data() + sent, piece)) {
      diagnostics_.print("Failed on byte (%d / %d)\n", static_cast<int>(sent), static_cast<int>(length));
      return false;
    }
    sent += piece;
    if (meter_.active()) {
      // A full piece moves the meter kReportPayloadSize ticks but a shorter last piece only one
      // tick, so 130 bytes give 62 + 62 + 1 = 125 ticks.
      const uint32_t ticks = piece == kReportPayloadSize ? kReportPayloadSize : 1;
      for (uint32_t t = 0; t < ticks; ++t) meter_.progress_tick();
    }
  }
  diagnostics_.write("\n");
  uint32_t cartridgeCrc = 0;
  // The cartridge answers with the CRC of what it received only after the last piece has arrived.
  if (!port_.get_word(cartridgeCrc)) return failWith("Failed getting crc\n");
  if (cartridgeCrc != pcCrc) {
    diagnostics_.print("GBA Reports bad CRC (GBA = %04X, PC = %04X)\n", cartridgeCrc, pcCrc);
    return false;
  }
  return true;
}

// 0xB5: mode byte, long size -> long address.
bool CommandSet::GBA_Malloc(uint32_t region, uint32_t& address, uint32_t size) {
  log_.log_command(CMD_MALLOC, "%s - %d bytes", std::string(regionName(region)).c_str(), static_cast<int>(size));
  if (!SendCommand(CMD_MALLOC)) return failWith("GBA_Malloc Failed!\n");
  // The region goes as its mode byte, then the size; the answer is the address that was allocated.
  if (!port_.send_byte(regionModeByte(region))) return failWith("Failed sending mode\n");
  if (!port_.send_long(size)) return failWith("Failed sending size\n");
  if (!port_.get_long(address)) return failWith("Failed getting response\n");
  return true;
}

// 0xB6: mode byte, long address. A refused command writes no line of its own.
bool CommandSet::GBA_Free(uint32_t region, uint32_t address) {
  log_.log_command(CMD_FREE, "%s - 0x%08X", std::string(regionName(region)).c_str(), address);
  // A refused command returns false with no diagnostics line, but the two sends after it still
  // write one.
  if (!SendCommand(CMD_FREE)) return false;
  if (!port_.send_byte(regionModeByte(region))) return failWith("Failed sending mode\n");
  if (!port_.send_long(address)) return failWith("Failed sending address\n");
  return true;
}

// 0xC7: mode byte -> five longs, into fields 1, 2, 5, 3, 4.
bool CommandSet::GBA_MallocInfo(uint32_t region, MallocInfo& info) {
  log_.log_command(CMD_MALLOC_INF, "%s", std::string(regionName(region)).c_str());
  if (!SendCommand(CMD_MALLOC_INF)) return failWith("GBA_MallocInfo Failed\n");
  if (!port_.send_byte(regionModeByte(region))) return failWith("Failed sending mode\n");
  // The third long on the wire goes to field5, and the fourth and fifth go to field3 and field4.
  uint32_t* fields[] = {&info.field1, &info.field2, &info.field5, &info.field3, &info.field4};
  for (uint32_t* field : fields) {
    // A failed long ends the read with no line, leaving the fields read before it filled in.
    if (!port_.get_long(*field)) return false;
  }
  return true;
}

// 0xB7: byte id.
bool CommandSet::GBA_Exception(uint8_t id) {
  // The detail text is empty, so the log line is just the name and ": ".
  log_.log_command(CMD_EXCEPTION, "%s", "");
  if (!SendCommand(CMD_EXCEPTION)) return failWith("GBA_Exception Failed!\n");
  if (!port_.send_byte(id)) return failWith("Failed sending id\n");
  return true;
}

// 0xB8: -> word count, then count bytes (the commands the link software knows).
bool CommandSet::GBA_GetCommsCommands(std::vector<uint32_t>& list) {
  log_.log_command(CMD_SEND_CMDS, "%s", "");
  if (!SendCommand(CMD_SEND_CMDS)) return failWith("GBA_GetCommsCommands Failed\n");
  uint32_t count = 0;
  if (!port_.get_word(count)) return failWith("Cannot get cmd count\n");
  // When the count is 0, `list` is left as it was.
  if (count == 0) return failWith("cmd count is 0 (error!)\n");
  // Each entry is a uint32_t that holds one received byte.
  list.assign(count, 0);
  for (uint32_t i = 0; i < count; ++i) {
    if (!port_.get_byte(list[i])) {
      diagnostics_.print("Failed getting command (%d/%d)\n", static_cast<int>(i), static_cast<int>(count));
      // A cartridge that stopped sending would otherwise cost a read time-out for every one of
      // up to 65535 announced bytes; the entries not read stay 0.
      break;
    }
  }
  return true;
}

// 0xC0: long address, long length, byte value.
bool CommandSet::GBA_Fill(uint32_t address, uint8_t value, uint32_t length) {
  // On the wire the order is address, length, then the fill value, unlike the order of the
  // parameters.
  log_.log_command(CMD_FILL, "addr = 0x%08X - val = 0x%02X - len = %d\n", address, value, static_cast<int>(length));
  if (!SendCommand(CMD_FILL)) return failWith("GBA_Fill Failed!\n");
  if (!port_.send_long(address)) return failWith("Failed sending addr\n");
  if (!port_.send_long(length)) return failWith("Failed sending length\n");
  if (!port_.send_byte(value)) return failWith("Failed sending fill-value\n");
  return true;
}

// 0xF2: long address, long length, word value.
bool CommandSet::GBA_FillWord(uint32_t address, uint16_t value, uint32_t length) {
  log_.log_command(CMD_FILL_WORD, "addr = 0x%08X - val = %d - len = %d", address, value, static_cast<int>(length));
  if (!SendCommand(CMD_FILL_WORD)) return failWith("GBA_FillWord Failed\n");
  if (!port_.send_long(address)) return failWith("Error sending addr\n");
  if (!port_.send_long(length)) return failWith("Error sending length\n");
  if (!port_.send_word(value)) return failWith("Error sending fill value\n");
  return true;
}

// 0xF3: long address, long length, long value.
bool CommandSet::GBA_FillLong(uint32_t address, uint32_t value, uint32_t length) {
  log_.log_command(CMD_FILL_LONG, "addr = 0x%08X - val = %d - len = %d", address, static_cast<int>(value),
                   static_cast<int>(length));
  if (!SendCommand(CMD_FILL_LONG)) return failWith("GBA_FillLong Failed\n");
  if (!port_.send_long(address)) return failWith("Error sending addr\n");
  if (!port_.send_long(length)) return failWith("Error sending length\n");
  if (!port_.send_long(value)) return failWith("Error sending fill value\n");
  return true;
}

// 0xC1: long address, long length -> word CRC.
bool CommandSet::GBA_GetCRC(uint32_t address, uint32_t length, uint32_t& crc) {
  log_.log_command(CMD_CRC, "addr = 0x%08X - len = %d", address, static_cast<int>(length));
  if (!SendCommand(CMD_CRC)) return failWith("GBA_GetCRC Failed!\n");
  if (!port_.send_long(address)) return failWith("Failed sending addr\n");
  if (!port_.send_long(length)) return failWith("Failed sending length\n");
  // The CRC is a word, stored in the low 16 bits of `crc`.
  if (!port_.get_word(crc)) return failWith("Failed getting CRC\n");
  return true;
}

// 0xC2: long source, long target, long size.
bool CommandSet::GBA_ProgramFlash(uint32_t source, uint32_t target, uint32_t size) {
  log_.log_command(CMD_FLASH, "src = 0x%08X - flash target = 0x%08X - size = %d", source, target,
                   static_cast<int>(size));
  if (!SendCommand(CMD_FLASH)) return failWith("GBA_ProgramFlash Failed!\n");
  if (!port_.send_long(source)) return failWith("Failed sending source addr\n");
  if (!port_.send_long(target)) return failWith("Failed sending destination addr\n");
  if (!port_.send_long(size)) return failWith("Failed sending length\n");
  return true;
}

// 0xC8: byte index; its send is not checked.
bool CommandSet::GBA_SwitchBaud(uint32_t index) {
  log_.log_command(CMD_SWITCH_BAUD, "%dbps", baudRate(index));
  if (!SendCommand(CMD_SWITCH_BAUD)) return failWith("GBA_SwitchBaud Failed\n");
  // The index is cut to one byte: index 256 goes as 0 even though the log shows 999.
  port_.send_byte(static_cast<uint8_t>(index));
  return true;
}

// 0xD0: -> long.
bool CommandSet::GBA_ShadowROM(uint32_t& address) {
  log_.log_command(CMD_SHADOW_ROM, "%s", "");
  if (!SendCommand(CMD_SHADOW_ROM)) return failWith("GBA_ShadowROM Failed\n");
  if (!port_.get_long(address)) return failWith("failed to get addr\n");
  return true;
}

// 0xD1 pauses the game, 0xD2 resumes it; nothing follows.
bool CommandSet::GBA_Lock(bool on) {
  // One method serves both directions by choosing the id; no operand or answer follows either one.
  const uint8_t id = on ? CMD_PAUSE : CMD_UNPAUSE;
  log_.log_command(id, "%s", "");
  if (!SendCommand(id)) {
    diagnostics_.print("GBA_Lock Failed (%s)\n", on ? "Locking" : "Unlocking");
    return false;
  }
  return true;
}

// 0xE0: -> long; the read is tried up to three times.
bool CommandSet::GBA_GetFlashID(uint32_t& id) {
  log_.log_command(CMD_FLASH_ID, "%s", "");
  if (!SendCommand(CMD_FLASH_ID)) return failWith("GBA_GetFlashID Failed\n");
  // Only the answer is read again: the command is sent once, and up to three get_long calls wait
  // for its reply.
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (port_.get_long(id)) return true;
  }
  return failWith("Error getting FlashID\n");
}

// 0xE1: -> byte, not 0 when locked.
bool CommandSet::GBA_IsLocked(bool& locked) {
  log_.log_command(CMD_LOCK_STATE, "%s", "");
  if (!SendCommand(CMD_LOCK_STATE)) return failWith("GBA_IsLocked Failed\n");
  uint32_t byte = 0;
  if (!port_.get_byte(byte)) return failWith("Error getting locked state");
  // Any non-zero byte counts as locked.
  locked = byte != 0;
  return true;
}

// 0xF0: long target, long source, long length.
bool CommandSet::GBA_Memcpy(uint32_t target, uint32_t source, uint32_t length) {
  log_.log_command(CMD_MEMCPY, "dst = 0x%08X - src = 0x%08X - len = %d", target, source, static_cast<int>(length));
  if (!SendCommand(CMD_MEMCPY)) return failWith("GBA_Memcpy Failed\n");
  // The target is sent before the source, in the same order as the parameters.
  if (!port_.send_long(target)) return failWith("Error sending dst addr\n");
  if (!port_.send_long(source)) return failWith("Error sending src addr\n");
  if (!port_.send_long(length)) return failWith("Error sending length\n");
  return true;
}

// 0xF1: long search length, long start, long match length, each pattern byte sign-extended to a
// long -> long found.
bool CommandSet::GBA_HuntMem(std::span<const uint8_t> pattern, uint32_t match_length, uint32_t start,
                             uint32_t search_length, uint32_t& found) {
  log_.log_command(CMD_HUNT, "start = 0x%08X - search_len = %d - match_len = %d", start,
                   static_cast<int>(search_length), static_cast<int>(match_length));
  if (!SendCommand(CMD_HUNT)) return failWith("GBA_HuntMem Failed\n");
  // On the wire the order is search length, start, match length, unlike the order of the
  // parameters.
  if (!port_.send_long(search_length)) return failWith("Error sending search length\n");
  if (!port_.send_long(start)) return failWith("Error sending start_address\n");
  if (!port_.send_long(match_length)) return failWith("Error sending length (of hunt bytes)\n");
  for (uint32_t i = 0; i < match_length; ++i) {
    // When `pattern` is shorter than match_length, the missing bytes go as 0.
    const uint8_t byte = i < pattern.size() ? pattern[i] : 0;
    // Bytes from 0x80 up become negative longs: 0x80 goes as 0xFFFFFF80 and 0x7F as 0x0000007F.
    const auto widened = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(byte)));
    if (!port_.send_long(widened)) {
      diagnostics_.print("Error sending byte (%d/%d)\n", static_cast<int>(i), static_cast<int>(match_length));
      return false;
    }
  }
  if (!port_.get_long(found)) return failWith("Error getting response\n");
  return true;
}

// 0xA0: three longs; no failure lines.
bool CommandSet::GBA_AffineFlash(uint32_t a, uint32_t b, uint32_t c) {
  log_.log_command(CMD_AFFINE_FLASH, "%08x %08x %d", a, b, static_cast<int>(c));
  if (!SendCommand(CMD_AFFINE_FLASH)) return false;
  // The && stops at the first send that fails, so the sends after it are skipped.
  return port_.send_long(a) && port_.send_long(b) && port_.send_long(c);
}

// 0x90: -> byte, not 0 for yes.
bool CommandSet::GBA_IsZentor(bool& yes) {
  log_.log_command(CMD_IS_ZENTOR, "%s", "");
  if (!SendCommand(CMD_IS_ZENTOR)) return failWith("GBA_IsZentor Failed\n");
  uint32_t byte = 0;
  if (!port_.get_byte(byte)) return failWith("cannot get reply\n");
  yes = byte != 0;
  return true;
}

// 0x91: byte, byte, byte, long, long, long; only the last send decides.
bool CommandSet::GBA_BootPatch(const BootPatchRecord& record) {
  log_.log_command(CMD_PATCH_TEST, "%s", "");
  if (!SendCommand(CMD_PATCH_TEST)) return failWith("GBA_BootPatch Failed\n");
  // Both flags go as the bytes 1 or 0, and the third field goes as given.
  port_.send_byte(record.firstFlag ? 1 : 0);
  port_.send_byte(record.secondFlag ? 1 : 0);
  port_.send_byte(record.thirdField);
  port_.send_long(record.longs[0]);
  port_.send_long(record.longs[1]);
  return port_.send_long(record.longs[2]);
}

// 0x92: long (address OR 0x08000000), long length -> long; nothing after acceptance is checked.
bool CommandSet::GBA_CopyRom(uint32_t address, uint32_t length, uint32_t& result) {
  // The OR sets bit 27: 0x00001000 becomes 0x08001000, and an address that already has it stays
  // the same.
  const uint32_t romAddress = address | 0x08000000u;
  log_.log_command(CMD_COPY_ROM, "addr = %08x - len = %d", romAddress, static_cast<int>(length));
  if (!SendCommand(CMD_COPY_ROM)) return failWith("GBA_CopyRom Failed\n");
  port_.send_long(romAddress);
  port_.send_long(length);
  port_.get_long(result);
  return true;
}

// 0x93: three longs per entry; nothing after acceptance is checked.
bool CommandSet::GBA_QueueWrite(std::span<const QueuedWrite> triples) {
  log_.log_command(CMD_QUEUE_WRITE, "nobj = %d", static_cast<int>(triples.size()));
  if (!SendCommand(CMD_QUEUE_WRITE)) return failWith("GBA_QueueWrite Failed\n");
  // Each entry sends first, second, third in turn; an empty span sends only the command id.
  for (const auto& triple : triples) {
    port_.send_long(triple.first);
    port_.send_long(triple.second);
    port_.send_long(triple.third);
  }
  return true;
}

bool CommandSet::GBA_ExecWrite() {
  log_.log_command(CMD_EXEC_WRITE, "%s", "");
  if (!SendCommand(CMD_EXEC_WRITE)) return failWith("GBA_ExecWrite Failed\n");
  return true;
}

bool CommandSet::GBA_BootModule() {
  log_.log_command(CMD_BOOT_MODULE, "%s", "");
  // Logged, but a refusal writes no diagnostics line.
  return SendCommand(CMD_BOOT_MODULE);
}

// 0x71: byte value -> byte caps.
bool CommandSet::GBA_GetCaps(uint8_t value, uint32_t& caps) {
  log_.log_command(CMD_GET_CAPS, "%d", value);
  if (!SendCommand(CMD_GET_CAPS)) return false;
  // The byte is sent first, then the caps byte is read; if the send fails, nothing is read.
  return port_.send_byte(value) && port_.get_byte(caps);
}

// The service commands from 0x72 on write no log line.
bool CommandSet::GBA_ReadyForFlash() { return SendCommand(CMD_READYFORFLASH); }

bool CommandSet::GBA_LockUI() {
  if (!SendCommand(CMD_LOCK_UI)) return failWith("Unable Send Lock GBA UI Command\n");
  return true;
}

bool CommandSet::GBA_LockUIAlt() {
  if (!SendCommand(CMD_LOCK_UI_ALT)) return failWith("Unable Send Lock GBA UI Command\n");
  return true;
}

// 0x77: -> byte; only 0x12 counts as success.
bool CommandSet::GBA_UIStatus() {
  if (!SendCommand(CMD_UI_STATUS)) return failWith("Unable Send Lock GBA UI Command\n");
  uint32_t byte = 0;
  // A failed read returns false without a line, as does any byte other than kUiStatusReady.
  if (!port_.get_byte(byte)) return false;
  return byte == kUiStatusReady;
}

// Writes neither a log line nor a diagnostics line.
bool CommandSet::GBA_UnlockUI() { return SendCommand(CMD_UNLOCK_UI); }

// 0x7B: -> long, the share of the cheat memory in use in percent; 0 when refused.
uint32_t CommandSet::GBA_CheatMemoryUsage() {
  // A refusal and a cartridge that reports 0 percent both return 0; the overload below tells them
  // apart.
  if (!SendCommand(CMD_CHEAT_MEMORY)) return 0;
  uint32_t percent = 0;
  if (!port_.get_long(percent)) return 0;
  return percent;
}

bool CommandSet::GBA_CheatMemoryUsage(uint32_t& percent) {
  percent = 0;
  uint32_t value = 0;
  // Also counts any value above kMostCheatMemoryPercent as a failure, so `percent` changes only
  // for an answer in range.
  if (!SendCommand(CMD_CHEAT_MEMORY) || !port_.get_long(value) || value > kMostCheatMemoryPercent) return false;
  percent = value;
  return true;
}

// 0x7C: -> byte save type, 12 title bytes, word game identifier.
bool CommandSet::GBA_GetSaveInfo(SaveInfo& info) {
  // Filled with zeros first, so any failure below leaves `info` zero-filled.
  info = SaveInfo{};
  if (!SendCommand(CMD_SAVE_INFO)) return false;
  // Bytes are gathered into a local and copied out only after the type, title and identifier have
  // all arrived, so a read that stops halfway never reaches `info`.
  SaveInfo read;
  uint32_t value = 0;
  if (!port_.get_byte(value)) return false;
  read.saveType = value;
  for (int i = 0; i < 12; ++i) {
    if (!port_.get_byte(value)) return false;
    // The 12 title bytes are stored as received; nothing here adds a terminator.
    read.title[i] = static_cast<char>(value);
  }
  if (!port_.get_word(value)) return false;
  read.gameId = value;
  // A save type missing from the table writes kUnidentifiedSaveTypeLine, and the read still
  // succeeds.
  const SaveType* type = findSaveType(read.saveType);
  diagnostics_.write(type ? type->detectedLine : kUnidentifiedSaveTypeLine);
  info = read;
  return true;
}

}  // namespace tovrik::link
