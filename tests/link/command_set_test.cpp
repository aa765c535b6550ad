/*
 * Tests the PC-side cartridge command set against a simulated cable and cartridge. Each test
 * checks the exact bytes a command puts on the wire, the value it reads back, its command-log line
 * and its diagnostic text. Most tests build a fresh VirtualCable, or a LoggedCable that also opens
 * cmd.log in a temporary data root, and call openAndSettle before sending any command. Some then
 * add a sim::Fault so the cartridge refuses, drops, withholds, stalls or corrupts a chosen byte or
 * report. Expected streams are built with be32 and join; in these tests each command starts with
 * the handshake bytes 0xEE 0x03. Block transfers are also checked for chunking, retries, CRC
 * comparison and progress-meter ticks.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/crc16.h"
#include "link/command_ids.h"
#include "virtual_cable.h"

namespace tovrik::link {
namespace {

using sim::Direction;
using sim::Fault;
using sim::FaultKind;
using testing::VirtualCable;

// Splits a word into four bytes, most significant first, which is the order the command stream
// uses for addresses, lengths and values; 0x02000100 becomes 02 00 01 00.
std::vector<uint8_t> be32(uint32_t v) {
  return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}

// Concatenates the parts in the order given, so a whole expected stream can be written as one
// expression such as join({{0xB0}, be32(addr)}).
std::vector<uint8_t> join(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// A cable whose command log is open in a data root of its own.
struct LoggedCable : VirtualCable {
  // The root name joins the process id and this object's address, so cables alive at the same time
  // never share a folder. The gdat subfolder is created first because open_command_log fails
  // without it, as the last CommandLogFile test shows.
  LoggedCable() {
    root = std::filesystem::temp_directory_path() / ("tovrik-link-" + std::to_string(::getpid()) + "-" +
                                                      std::to_string(reinterpret_cast<uintptr_t>(this)));
    std::filesystem::create_directories(root / "gdat");
    EXPECT_TRUE(link.log.open_command_log(root));
  }
  // The log is closed before the tree is removed, so the file is flushed and no handle is still
  // open while its folder is deleted.
  ~LoggedCable() {
    link.log.close_command_log();
    std::filesystem::remove_all(root);
  }
  // Reads the whole file in binary mode so the \r\n line endings reach the comparison unchanged; a
  // log with nothing written reads as an empty string.
  std::string logText() {
    std::ifstream in(root / "gdat" / "cmd.log", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Temporary data root that holds gdat/cmd.log; set by the constructor and deleted by the
  // destructor.
  std::filesystem::path root;
};

// Each case sends one command and needs no reply value. It checks the bytes sent after the
// handshake, the exact log text, and that nothing went to diagnostics. An empty logLine means the
// command must not write to the log at all.
TEST(CommandSetExchange, ScalarCommandsSendTheirArgumentsInOrder) {
  struct Case {
    const char* name;
    std::function<bool(CommandSet&)> run;
    std::vector<uint8_t> afterHandshake;  // the command id and everything the PC sends after it
    std::string logLine;
  };
  // Some wire details worth noting: GBA_Free's region 1 travels as mode byte 0x00, and
  // GBA_SwitchBaud sends an unknown index unchanged while logging 999bps. GBA_FillWord logs its
  // value in decimal (0x1234 as 4660). The text of every log line, including the extra \n in the
  // fill line, is compared verbatim.
  const Case cases[] = {
      {"GBA_Exec", [](CommandSet& g) { return g.GBA_Exec(0x02000100); }, join({{0xB0}, be32(0x02000100)}),
       "CMD_EXECUTE: 0x02000100\r\n"},
      {"GBA_SendByte", [](CommandSet& g) { return g.GBA_SendByte(0x7F, 0x02000010); },
       join({{0xB3}, be32(0x02000010), {0x7F}}), "CMD_SEND_BYTE: 0x02000010\r\n"},
      {"GBA_SendWord", [](CommandSet& g) { return g.GBA_SendWord(0xBEEF, 0x02000010); },
       join({{0xC5}, be32(0x02000010), {0xBE, 0xEF}}), "CMD_SEND_WORD: addr = 0x02000010, val = 0xBEEF\r\n"},
      {"GBA_SendLong", [](CommandSet& g) { return g.GBA_SendLong(0xCAFEF00D, 0x02000010); },
       join({{0xC6}, be32(0x02000010), be32(0xCAFEF00D)}), "CMD_SEND_LONG: addr = 0x02000010, val = 0xCAFEF00D\r\n"},
      {"GBA_Fill", [](CommandSet& g) { return g.GBA_Fill(0x02000000, 0xAA, 16); },
       join({{0xC0}, be32(0x02000000), be32(16), {0xAA}}),
       "CMD_FILL: addr = 0x02000000 - val = 0xAA - len = 16\n\r\n"},
      {"GBA_FillWord", [](CommandSet& g) { return g.GBA_FillWord(0x02000000, 0x1234, 8); },
       join({{0xF2}, be32(0x02000000), be32(8), {0x12, 0x34}}), "CMD_FILL_WORD: addr = 0x02000000 - val = 4660 - len = 8\r\n"},
      {"GBA_FillLong", [](CommandSet& g) { return g.GBA_FillLong(0x02000000, 7, 8); },
       join({{0xF3}, be32(0x02000000), be32(8), be32(7)}), "CMD_FILL_LONG: addr = 0x02000000 - val = 7 - len = 8\r\n"},
      {"GBA_Memcpy", [](CommandSet& g) { return g.GBA_Memcpy(0x02000100, 0x08000000, 4); },
       join({{0xF0}, be32(0x02000100), be32(0x08000000), be32(4)}),
       "CMD_MEMCPY: dst = 0x02000100 - src = 0x08000000 - len = 4\r\n"},
      {"GBA_ProgramFlash", [](CommandSet& g) { return g.GBA_ProgramFlash(0x02010000, 0x08000000, 0); },
       join({{0xC2}, be32(0x02010000), be32(0x08000000), be32(0)}),
       "CMD_FLASH: src = 0x02010000 - flash target = 0x08000000 - size = 0\r\n"},
      {"GBA_Lock(true)", [](CommandSet& g) { return g.GBA_Lock(true); }, {0xD1}, "CMD_PAUSE: \r\n"},
      {"GBA_Lock(false)", [](CommandSet& g) { return g.GBA_Lock(false); }, {0xD2}, "CMD_UNPAUSE: \r\n"},
      {"GBA_Free XRAM", [](CommandSet& g) { return g.GBA_Free(1, 0x02010000); }, join({{0xB6}, {0x00}, be32(0x02010000)}),
       "CMD_FREE: XRAM - 0x02010000\r\n"},
      {"GBA_Exception", [](CommandSet& g) { return g.GBA_Exception(3); }, {0xB7, 0x03}, "CMD_EXCEPTION: \r\n"},
      {"GBA_SwitchBaud", [](CommandSet& g) { return g.GBA_SwitchBaud(3); }, {0xC8, 0x03}, "CMD_SWITCH_BAUD: 115200bps\r\n"},
      {"GBA_SwitchBaud unknown index", [](CommandSet& g) { return g.GBA_SwitchBaud(9); }, {0xC8, 0x09},
       "CMD_SWITCH_BAUD: 999bps\r\n"},
      {"GBA_AffineFlash", [](CommandSet& g) { return g.GBA_AffineFlash(1, 2, 3); }, join({{0xA0}, be32(1), be32(2), be32(3)}),
       "CMD_AFFINE_FLASH: 00000001 00000002 3\r\n"},
      {"GBA_BootPatch",
       [](CommandSet& g) {
         // Expected wire form: id 0x91, firstFlag as byte 1, a zero byte, thirdField as 9, then
         // the three longs, each big-endian.
         BootPatchRecord r;
         r.firstFlag = true;
         r.thirdField = 9;
         r.longs[0] = 0x10;
         r.longs[1] = 0x20;
         r.longs[2] = 0x30;
         return g.GBA_BootPatch(r);
       },
       join({{0x91, 1, 0, 9}, be32(0x10), be32(0x20), be32(0x30)}), "CMD_PATCH_TEST: \r\n"},
      {"GBA_QueueWrite", [](CommandSet& g) {
         // The one entry is sent as three big-endian words in field order. The log counts entries
         // ("nobj = 1"), but the wire carries no count before the entry.
         const QueuedWrite w[] = {{0x02000000, 5, 1}};
         return g.GBA_QueueWrite(w);
       },
       join({{0x93}, be32(0x02000000), be32(5), be32(1)}), "CMD_QUEUE_WRITE: nobj = 1\r\n"},
      {"GBA_ExecWrite", [](CommandSet& g) { return g.GBA_ExecWrite(); }, {0x94}, "CMD_EXEC_WRITE: \r\n"},
      {"GBA_BootModule", [](CommandSet& g) { return g.GBA_BootModule(); }, {0x70}, "CMD_BOOT_MODULE: \r\n"},
      {"GBA_ReadyForFlash writes no log line", [](CommandSet& g) { return g.GBA_ReadyForFlash(); }, {0x72}, ""},
      {"GBA_LockUI", [](CommandSet& g) { return g.GBA_LockUI(); }, {0x75}, ""},
      {"GBA_LockUIAlt", [](CommandSet& g) { return g.GBA_LockUIAlt(); }, {0x76}, ""},
      {"GBA_UnlockUI", [](CommandSet& g) { return g.GBA_UnlockUI(); }, {0x7A}, ""},
  };
  // A fresh LoggedCable per case keeps the sent bytes, the log file and the diagnostics of one
  // case out of the next.
  for (const auto& c : cases) {
    LoggedCable cable;
    cable.openAndSettle();
    EXPECT_TRUE(c.run(cable.link.gba)) << c.name;
    // The expected stream is the handshake (ATTN 0xEE, CONFIRM 0x03) followed by the case's bytes,
    // so any extra or missing byte fails the comparison.
    EXPECT_EQ(cable.sentBytes(), join({{0xEE, 0x03}, c.afterHandshake})) << c.name;
    EXPECT_EQ(cable.logText(), c.logLine) << c.name;
    EXPECT_EQ(cable.diagnostics(), "") << c.name;
  }
}

// Round trips through the simulated console memory: values written with one command must read back
// through the others. Console memory is little-endian, so 0x11223344 stored at 0x02000020 gives
// the halfword 0x3344 there and the byte 0x11 at 0x02000023.
TEST(CommandSetExchange, RepliesAreReadAndValuesReachTheCartridge) {
  VirtualCable cable;
  cable.openAndSettle();
  auto& g = cable.link.gba;
  uint32_t value = 0;
  ASSERT_TRUE(g.GBA_SendLong(0x11223344, 0x02000020));
  ASSERT_TRUE(g.GBA_GetLong(value, 0x02000020));
  EXPECT_EQ(value, 0x11223344u);
  ASSERT_TRUE(g.GBA_GetWord(value, 0x02000020));
  EXPECT_EQ(value, 0x3344u) << "the console's halfword at that address";
  ASSERT_TRUE(g.GBA_GetByte(value, 0x02000023));
  EXPECT_EQ(value, 0x11u);
  // wram[0] is the byte at 0x03000000, so 0xABCD lands low byte first as CD AB.
  ASSERT_TRUE(g.GBA_SendWord(0xABCD, 0x03000000));
  EXPECT_EQ(cable.cartridge.state().wram[0], 0xCD);
  EXPECT_EQ(cable.cartridge.state().wram[1], 0xAB);

  // xram index 0 is address 0x02000000, so the first entry is checked through xram[0x30]. The
  // second entry writes all four bytes of 0x01020304.
  const QueuedWrite writes[] = {{0x02000030, 0xA5, 1}, {0x02000034, 0x01020304, 4}};
  ASSERT_TRUE(g.GBA_QueueWrite(writes));
  EXPECT_EQ(cable.cartridge.state().xram[0x30], 0) << "queued, not yet written";
  ASSERT_TRUE(g.GBA_ExecWrite());
  ASSERT_TRUE(g.GBA_GetLong(value, 0x02000034));
  EXPECT_EQ(value, 0x01020304u);
  EXPECT_EQ(cable.cartridge.state().xram[0x30], 0xA5);

  uint32_t crc = 0;
  const std::string digits = "123456789";
  // The nine digits are stored at 0x02000100 and the cartridge's CRC over exactly those nine bytes
  // is compared with a fixed value.
  ASSERT_TRUE(g.GBA_SendBlock(std::span(reinterpret_cast<const uint8_t*>(digits.data()), digits.size()), 0x02000100));
  ASSERT_TRUE(g.GBA_GetCRC(0x02000100, 9, crc));
  EXPECT_EQ(crc, 0x29B1u);

  uint32_t found = 0;
  const uint8_t pattern[] = {'4', '5', '6'};
  // The digits sit at 0x02000100, so '4' is at offset 3 and the search over 0x400 bytes from
  // 0x02000000 reports 0x02000103.
  ASSERT_TRUE(g.GBA_HuntMem(pattern, 3, 0x02000000, 0x400, found));
  EXPECT_EQ(found, 0x02000103u);

  // locked starts true, so reading false proves the query wrote its result.
  bool locked = true;
  ASSERT_TRUE(g.GBA_IsLocked(locked));
  EXPECT_FALSE(locked);
  ASSERT_TRUE(g.GBA_Lock(true));
  ASSERT_TRUE(g.GBA_IsLocked(locked));
  EXPECT_TRUE(locked);

  EXPECT_TRUE(g.GBA_UIStatus());
  EXPECT_EQ(g.GBA_CheatMemoryUsage(), 0u) << "12 bytes of an empty image in 64 KiB";

  // The cartridge's own command list must include CMD_GET_BLOCK, since block reads depend on it.
  std::vector<uint32_t> commands;
  ASSERT_TRUE(g.GBA_GetCommsCommands(commands));
  EXPECT_NE(std::find(commands.begin(), commands.end(), CMD_GET_BLOCK), commands.end());
}

// Hunt sends the search length before the start address, then the match length. Each pattern byte
// goes out as a sign-extended 32-bit word, so 0x80 becomes FF FF FF 80 while 0x7F stays 00 00 00
// 7F.
TEST(CommandSetExchange, HuntSendsEachPatternByteSignExtended) {
  VirtualCable cable;
  cable.openAndSettle();
  uint32_t found = 0;
  const uint8_t pattern[] = {0x80, 0x7F};
  ASSERT_TRUE(cable.link.gba.GBA_HuntMem(pattern, 2, 0x08000000, 16, found));
  EXPECT_EQ(cable.sentBytes(),
            join({{0xEE, 0x03, 0xF1}, be32(16), be32(0x08000000), be32(2), be32(0xFFFFFF80), be32(0x0000007F)}));
}

// Allocates two XRAM blocks and one WRAM block, then checks the ranges, the log, the heap report,
// reuse after a free and a request too large to serve.
TEST(CommandSetExchange, MallocServesTheRegionsAndReportsThem) {
  LoggedCable cable;
  cable.openAndSettle();
  auto& g = cable.link.gba;
  uint32_t first = 0, second = 0, wram = 0;
  ASSERT_TRUE(g.GBA_Malloc(1, first, 0x20000));
  ASSERT_TRUE(g.GBA_Malloc(1, second, 100));
  ASSERT_TRUE(g.GBA_Malloc(0, wram, 64));
  // Index 3 is the byte after ATTN, CONFIRM and the id. XRAM (region 1) is sent as mode 0; WRAM
  // (region 0) is sent as 1 in the wire test below.
  EXPECT_EQ(cable.sentBytes().at(3), 0x00) << "region 1 travels as mode byte 0";
  EXPECT_GE(first, 0x02000000u);
  EXPECT_LT(first, 0x03000000u);
  // The second block must start at or after the end of the first, which is 0x20000 bytes long.
  EXPECT_GE(second, first + 0x20000);
  EXPECT_GE(wram, 0x03000000u);
  // Sizes are logged in decimal, so 0x20000 appears as 131072.
  EXPECT_EQ(cable.logText(), "CMD_MALLOC: XRAM - 131072 bytes\r\nCMD_MALLOC: XRAM - 100 bytes\r\nCMD_MALLOC: WRAM - 64 bytes\r\n");
  MallocInfo info;
  ASSERT_TRUE(g.GBA_MallocInfo(1, info));
  // Wire order: start, size, in use, blocks, largest free -> fields 1, 2, 5, 3, 4.
  EXPECT_EQ(info.field1, 0x02010000u);
  // In-use bytes are the two XRAM requests added together, 0x20000 + 100 = 131172; the WRAM block
  // is not counted in the XRAM report.
  EXPECT_EQ(info.field5, 0x20000u + 100u);
  EXPECT_EQ(info.field3, 2u);
  // After the first block is freed, a 0x10000 request fits in its space and is expected at the
  // same address.
  ASSERT_TRUE(g.GBA_Free(1, first));
  uint32_t again = 0;
  ASSERT_TRUE(g.GBA_Malloc(1, again, 0x10000));
  EXPECT_EQ(again, first);
  // tooBig starts at 1. A request the heap cannot serve still returns true, but writes address 0,
  // and the 0 is the only sign that it failed.
  uint32_t tooBig = 1;
  ASSERT_TRUE(g.GBA_Malloc(1, tooBig, 0x100000));
  EXPECT_EQ(tooBig, 0u);
}

// Stages 64 bytes (0xC0 to 0xFF) in an XRAM buffer, programs them into ROM at 0x08010000 and reads
// them back. A later plain block write to that ROM address must leave the programmed bytes as they
// were.
TEST(CommandSetExchange, ProgramFlashCopiesRamIntoTheRom) {
  VirtualCable cable;
  cable.openAndSettle();
  auto& g = cable.link.gba;
  uint32_t buffer = 0;
  ASSERT_TRUE(g.GBA_Malloc(1, buffer, 64));
  std::vector<uint8_t> image(64);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(0xC0 + i);
  ASSERT_TRUE(g.GBA_SendBlock(image, buffer));
  ASSERT_TRUE(g.GBA_ProgramFlash(buffer, 0x08010000, 64));
  std::vector<uint8_t> back;
  ASSERT_TRUE(g.GBA_GetBlock(back, 0x08010000, 64));
  EXPECT_EQ(back, image);
  ASSERT_TRUE(g.GBA_SendBlock(std::vector<uint8_t>(4, 0), 0x08010000));
  ASSERT_TRUE(g.GBA_GetBlock(back, 0x08010000, 4));
  EXPECT_EQ(back, (std::vector<uint8_t>{0xC0, 0xC1, 0xC2, 0xC3})) << "plain writes do not change the flash";
}

// Each case gets a cartridge that refuses every reply (a final count of 0, which this file also
// uses for "every reply"). The command must fail and write exactly the first line its failure
// branch prints. An empty expected line means that command prints nothing when refused.
TEST(CommandSetFailure, ARefusedCommandWritesTheFirstLineOfItsRow) {
  struct Case {
    const char* name;
    std::function<bool(CommandSet&)> run;
    std::string line;
  };
  // Outputs are declared before the table so the lambdas can capture them by reference and still
  // have them alive while the loop runs the cases.
  uint32_t v = 0;
  bool b = false;
  std::vector<uint8_t> block;
  std::vector<uint32_t> list;
  MallocInfo info;
  const Case cases[] = {
      {"GBA_GetLong", [&](CommandSet& g) { return g.GBA_GetLong(v, 0); }, "GBA_GetLong Failed\n"},
      {"GBA_GetByte", [&](CommandSet& g) { return g.GBA_GetByte(v, 0); }, "GBA_GetByte Failed!\n"},
      {"GBA_GetWord", [&](CommandSet& g) { return g.GBA_GetWord(v, 0); }, "GBA_GetWord Failed\n"},
      {"GBA_SendByte", [&](CommandSet& g) { return g.GBA_SendByte(0, 0); }, "GBA_SendByte Failed!\n"},
      {"GBA_SendWord", [&](CommandSet& g) { return g.GBA_SendWord(0, 0); }, "GBA_SendWord Failed\n"},
      {"GBA_SendLong", [&](CommandSet& g) { return g.GBA_SendLong(0, 0); }, "GBA_SendLong Failed\n"},
      {"GBA_Exec", [&](CommandSet& g) { return g.GBA_Exec(0); }, "GBA_Exec Failed!\n"},
      {"GBA_Malloc", [&](CommandSet& g) { return g.GBA_Malloc(1, v, 4); }, "GBA_Malloc Failed!\n"},
      {"GBA_Free writes nothing", [&](CommandSet& g) { return g.GBA_Free(1, 0); }, ""},
      {"GBA_MallocInfo", [&](CommandSet& g) { return g.GBA_MallocInfo(1, info); }, "GBA_MallocInfo Failed\n"},
      {"GBA_Exception", [&](CommandSet& g) { return g.GBA_Exception(0); }, "GBA_Exception Failed!\n"},
      {"GBA_GetCommsCommands", [&](CommandSet& g) { return g.GBA_GetCommsCommands(list); }, "GBA_GetCommsCommands Failed\n"},
      {"GBA_Fill", [&](CommandSet& g) { return g.GBA_Fill(0, 0, 0); }, "GBA_Fill Failed!\n"},
      {"GBA_FillWord", [&](CommandSet& g) { return g.GBA_FillWord(0, 0, 0); }, "GBA_FillWord Failed\n"},
      {"GBA_FillLong", [&](CommandSet& g) { return g.GBA_FillLong(0, 0, 0); }, "GBA_FillLong Failed\n"},
      {"GBA_GetCRC", [&](CommandSet& g) { return g.GBA_GetCRC(0, 0, v); }, "GBA_GetCRC Failed!\n"},
      {"GBA_ProgramFlash", [&](CommandSet& g) { return g.GBA_ProgramFlash(0, 0, 0); }, "GBA_ProgramFlash Failed!\n"},
      {"GBA_SwitchBaud", [&](CommandSet& g) { return g.GBA_SwitchBaud(0); }, "GBA_SwitchBaud Failed\n"},
      {"GBA_ShadowROM", [&](CommandSet& g) { return g.GBA_ShadowROM(v); }, "GBA_ShadowROM Failed\n"},
      {"GBA_Lock(true)", [&](CommandSet& g) { return g.GBA_Lock(true); }, "GBA_Lock Failed (Locking)\n"},
      {"GBA_Lock(false)", [&](CommandSet& g) { return g.GBA_Lock(false); }, "GBA_Lock Failed (Unlocking)\n"},
      {"GBA_GetFlashID", [&](CommandSet& g) { return g.GBA_GetFlashID(v); }, "GBA_GetFlashID Failed\n"},
      {"GBA_IsLocked", [&](CommandSet& g) { return g.GBA_IsLocked(b); }, "GBA_IsLocked Failed\n"},
      {"GBA_Memcpy", [&](CommandSet& g) { return g.GBA_Memcpy(0, 0, 0); }, "GBA_Memcpy Failed\n"},
      {"GBA_HuntMem", [&](CommandSet& g) { return g.GBA_HuntMem({}, 0, 0, 0, v); }, "GBA_HuntMem Failed\n"},
      {"GBA_AffineFlash writes nothing", [&](CommandSet& g) { return g.GBA_AffineFlash(0, 0, 0); }, ""},
      {"GBA_IsZentor", [&](CommandSet& g) { return g.GBA_IsZentor(b); }, "GBA_IsZentor Failed\n"},
      {"GBA_BootPatch", [&](CommandSet& g) { return g.GBA_BootPatch({}); }, "GBA_BootPatch Failed\n"},
      {"GBA_CopyRom", [&](CommandSet& g) { return g.GBA_CopyRom(0, 0, v); }, "GBA_CopyRom Failed\n"},
      {"GBA_QueueWrite", [&](CommandSet& g) { return g.GBA_QueueWrite({}); }, "GBA_QueueWrite Failed\n"},
      {"GBA_ExecWrite", [&](CommandSet& g) { return g.GBA_ExecWrite(); }, "GBA_ExecWrite Failed\n"},
      {"GBA_BootModule", [&](CommandSet& g) { return g.GBA_BootModule(); }, ""},
      {"GBA_GetCaps", [&](CommandSet& g) { return g.GBA_GetCaps(0, v); }, ""},
      {"GBA_LockUI", [&](CommandSet& g) { return g.GBA_LockUI(); }, "Unable Send Lock GBA UI Command\n"},
      {"GBA_LockUIAlt", [&](CommandSet& g) { return g.GBA_LockUIAlt(); }, "Unable Send Lock GBA UI Command\n"},
      {"GBA_UIStatus", [&](CommandSet& g) { return g.GBA_UIStatus(); }, "Unable Send Lock GBA UI Command\n"},
      {"GBA_GetBlock (four attempts)", [&](CommandSet& g) { return g.GBA_GetBlock(block, 0x08000000, 4); },
       "GBA_GetBlock Failed!\nGBA_GetBlock: reading 0x08000000 again (attempt 2 of 4)\n"
       "GBA_GetBlock Failed!\nGBA_GetBlock: reading 0x08000000 again (attempt 3 of 4)\n"
       "GBA_GetBlock Failed!\nGBA_GetBlock: reading 0x08000000 again (attempt 4 of 4)\nGBA_GetBlock Failed!\n"},
      {"GBA_SendBlock", [&](CommandSet& g) { return g.GBA_SendBlock(std::vector<uint8_t>(4), 0x02000000); },
       "GBA_SendBlock Failed!\n"},
  };
  // GBA_GetBlock's expected text shows its retry rule: after each failure below four attempts it
  // prints a "reading again (attempt n of 4)" line, and after the fourth attempt only the failure
  // line.
  for (const auto& c : cases) {
    VirtualCable cable;
    cable.openAndSettle();
    cable.cartridge.addFault({FaultKind::Refuse, Direction::ToPc, 0, 0, 0});
    EXPECT_FALSE(c.run(cable.link.gba)) << c.name;
    EXPECT_EQ(cable.diagnostics(), c.line) << c.name;
  }
}

// Each case places one fault at a chosen byte or report and expects the text of the step that
// failed, not the command's generic failure line.
TEST(CommandSetFailure, AStepThatFailsNamesItself) {
  struct Case {
    const char* name;
    Fault fault;
    std::function<bool(CommandSet&)> run;
    std::string line;
  };
  // Reply positions count from ACK1 (0), ACK2 (1) and 0x69 (2), so 3 is the first payload byte.
  // GetLong's fault at 6 loses the fourth byte of the long. In the SendLong case, position 3
  // toward the cartridge is the first address report, so the write times out before any address
  // byte arrives.
  uint32_t v = 0;
  // PC-to-cartridge positions count from ATTN (0), CONFIRM (1), the command id (2).
  const Case cases[] = {
      {"GBA_GetLong: the long never comes", {FaultKind::Drop, Direction::ToPc, 6},
       [&](CommandSet& g) { return g.GBA_GetLong(v, 0x08000000); }, "Error getting lword\n"},
      {"GBA_GetCRC: the CRC never comes", {FaultKind::Withhold, Direction::ToPc, 3},
       [&](CommandSet& g) { return g.GBA_GetCRC(0x08000000, 4, v); }, "Failed getting CRC\n"},
      {"GBA_SendLong: the address report never completes", {FaultKind::WriteStall, Direction::ToCartridge, 3},
       [&](CommandSet& g) { return g.GBA_SendLong(1, 0x02000000); },
       "ERROR: Write timeout!\nUSB Device found = Virtual Cartridge Cable\nError sending addr\n"},
      {"GBA_Malloc: no address comes back", {FaultKind::Withhold, Direction::ToPc, 3},
       [&](CommandSet& g) { return g.GBA_Malloc(0, v, 4); }, "Failed getting response\n"},
      {"GBA_IsLocked", {FaultKind::Drop, Direction::ToPc, 3}, [&](CommandSet& g) {
         bool b;
         return g.GBA_IsLocked(b);
       },
       "Error getting locked state"},
  };
  // The IsLocked case expects text without a trailing newline; every expected string is compared
  // verbatim.
  for (const auto& c : cases) {
    VirtualCable cable;
    cable.openAndSettle();
    cable.cartridge.addFault(c.fault);
    EXPECT_FALSE(c.run(cable.link.gba)) << c.name;
    EXPECT_EQ(cable.diagnostics(), c.line) << c.name;
  }
}

// With the first reply byte withheld, each attempt waits a full read timeout. At least 3 ×
// kReadTimeoutMs on the cable clock shows three attempts, yet only one error line is printed.
TEST(CommandSetFailure, TheFlashIdReadIsTriedThreeTimes) {
  VirtualCable cable;
  cable.openAndSettle();
  cable.cartridge.addFault({FaultKind::Withhold, Direction::ToPc, 3});
  const uint32_t start = cable.clock.tickMs();
  uint32_t id = 0;
  EXPECT_FALSE(cable.link.gba.GBA_GetFlashID(id));
  EXPECT_GE(cable.clock.tickMs() - start, 3u * kReadTimeoutMs);
  EXPECT_EQ(cable.diagnostics(), "Error getting FlashID\n");
}

// Lengths are rounded up to a multiple of four and read in chunks of at most 16384. For example,
// 10 becomes one 12-byte chunk, and 40000 becomes 16384 + 16384 + 7232, the last being 40000 −
// 32768.
TEST(GetBlock, ReadsInChunksOfAtMost16384RoundedUpToFour) {
  struct Case {
    uint32_t length;
    std::vector<int> chunks;
  };
  // Each case pairs a requested length with the chunk sizes the log must show, one log line per
  // chunk.
  const Case cases[] = {{12, {12}}, {36, {36}}, {10, {12}}, {1, {4}}, {16384, {16384}}, {40000, {16384, 16384, 7232}}};
  for (const auto& c : cases) {
    LoggedCable cable;
    cable.openAndSettle();
    std::vector<uint8_t> data;
    ASSERT_TRUE(cable.link.gba.GBA_GetBlock(data, 0x08000000, c.length)) << c.length;
    std::string expectedLog;
    uint32_t address = 0x08000000;
    for (int chunk : c.chunks) {
      // Each chunk is logged with its own start address, advanced by the previous chunk's size.
      expectedLog += formatText("CMD_GET_BLOCK: addr = 0x%08X - len = %d\r\n", address, chunk);
      address += static_cast<uint32_t>(chunk);
    }
    EXPECT_EQ(cable.logText(), expectedLog) << c.length;
    // The returned data covers the rounded length, e.g. (10 + 3) / 4 * 4 = 12 bytes, and must
    // match the start of the cartridge's flash, which sits at 0x08000000.
    ASSERT_EQ(data.size(), (c.length + 3) / 4 * 4);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), cable.cartridge.state().flash.begin())) << c.length;
    EXPECT_EQ(cable.diagnostics(), "") << c.length;
  }
}

// A zero length must fail with an internal-fault message before any report leaves the PC.
TEST(GetBlock, ZeroLengthIsRefusedBeforeAnythingIsSent) {
  VirtualCable cable;
  cable.openAndSettle();
  std::vector<uint8_t> data;
  EXPECT_FALSE(cable.link.gba.GBA_GetBlock(data, 0x08000000, 0));
  EXPECT_EQ(cable.diagnostics(), "GBA_GetBlock - Bad size (internal fault) = 0\n");
  EXPECT_TRUE(cable.outReports().empty());
}

TEST(GetBlock, AFailedChunkIsReadAgain) {
  VirtualCable cable;
  cable.openAndSettle();
  cable.link.meter.progress_start(8);
  // Reply bytes: ACK1, ACK2, 0x69, CRC high, CRC low, then the data: byte 5 is the chunk's first.
  cable.cartridge.addFault({FaultKind::Drop, Direction::ToPc, 7});
  // The dropped byte is the third data byte of the only chunk. The first attempt fails, and the
  // second returns the eight ROM bytes at 0x080000C4: 00 02 00 08 followed by zeros.
  std::vector<uint8_t> data;
  ASSERT_TRUE(cable.link.gba.GBA_GetBlock(data, 0x080000C4, 8));
  EXPECT_EQ(cable.diagnostics(), "Failed on get_byte (8 / 8)\nGBA_GetBlock: reading 0x080000C4 again (attempt 2 of 4)\n");
  EXPECT_EQ(data, (std::vector<uint8_t>{0x00, 0x02, 0x00, 0x08, 0, 0, 0, 0}));
  // The failed attempt's step (256) was given back; the retry's bytes fall inside the step the
  // meter already counted down, so it stays there.
  EXPECT_EQ(cable.link.meter.done(), 0u);
}

// Four refused replies use up every attempt, and the cartridge records none of the commands as
// accepted.
TEST(GetBlock, GivesUpAfterFourAttemptsOfOneChunk) {
  VirtualCable cable;
  cable.openAndSettle();
  cable.cartridge.addFault({FaultKind::Refuse, Direction::ToPc, 0, 0, 4});
  std::vector<uint8_t> data;
  EXPECT_FALSE(cable.link.gba.GBA_GetBlock(data, 0x08000000, 4));
  EXPECT_EQ(cable.cartridge.acceptedCommands().size(), 0u);
}

// The BadCrc fault makes the cartridge's CRC differ from the PC's by 0x5A on one reply. The chunk
// is read again and the second copy, the four ROM bytes, is kept.
TEST(GetBlock, AChunkThatDoesNotMatchItsCrcIsReadAgain) {
  VirtualCable cable;
  cable.openAndSettle();
  cable.cartridge.addFault({FaultKind::BadCrc});
  std::vector<uint8_t> data;
  ASSERT_TRUE(cable.link.gba.GBA_GetBlock(data, 0x080000C4, 4));
  const uint16_t pc = app::crc16(data);
  EXPECT_EQ(cable.diagnostics(), formatText("GBA Reports bad CRC (GBA = %04X, PC = %04X)\n", pc ^ 0x5A, pc) +
                                     "GBA_GetBlock: reading 0x080000C4 again (attempt 2 of 4)\n");
  EXPECT_EQ(data, (std::vector<uint8_t>{0x00, 0x02, 0x00, 0x08}));
}

// When every reply carries a bad CRC, all four attempts reach the cartridge and are accepted,
// unlike refused ones. The call fails and clears data, which starts as {1, 2, 3} to prove it.
TEST(GetBlock, AChunkThatNeverMatchesItsCrcFailsAndHandsNothingOn) {
  VirtualCable cable;
  cable.openAndSettle();
  cable.cartridge.addFault({FaultKind::BadCrc, Direction::ToPc, 0, 0, 0});  // every reply
  std::vector<uint8_t> data{1, 2, 3};
  EXPECT_FALSE(cable.link.gba.GBA_GetBlock(data, 0x080000C4, 4));
  EXPECT_TRUE(data.empty());
  const std::string diagnostics = cable.diagnostics();
  EXPECT_NE(diagnostics.find("attempt 4 of 4"), std::string::npos) << diagnostics;
  EXPECT_EQ(cable.cartridge.acceptedCommands().size(), 4u);
}

// 125 bytes go out as three handshake-and-id reports, eight one-byte address and length reports,
// then pieces of 62, 62 and 1. The cartridge memory at 0x02000400 must match, and a successful
// send prints just a newline.
TEST(SendBlock, SendsTheDataIn62BytePiecesAndComparesTheCrc) {
  VirtualCable cable;
  cable.openAndSettle();
  std::vector<uint8_t> data(125);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i ^ 0x5C);
  ASSERT_TRUE(cable.link.gba.GBA_SendBlock(data, 0x02000400));
  const auto payloads = cable.sentPayloads();
  ASSERT_EQ(payloads.size(), 3u + 8u + 3u);
  EXPECT_EQ(payloads[11].size(), 62u);
  EXPECT_EQ(payloads[12].size(), 62u);
  EXPECT_EQ(payloads[13].size(), 1u);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), cable.cartridge.state().xram.begin() + 0x400));
  EXPECT_EQ(cable.diagnostics(), "\n");
}

// The PC's CRC for "abc" is 0x514A, and the fault makes the cartridge report that value XOR 0x5A,
// so the transfer fails.
TEST(SendBlock, ACartridgeCrcThatDiffersFailsTheTransfer) {
  VirtualCable cable;
  cable.openAndSettle();
  cable.cartridge.addFault({FaultKind::BadCrc});
  const std::string abc = "abc";
  EXPECT_FALSE(cable.link.gba.GBA_SendBlock(std::span(reinterpret_cast<const uint8_t*>(abc.data()), 3), 0x02000000));
  EXPECT_EQ(cable.diagnostics(), formatText("\nGBA Reports bad CRC (GBA = %04X, PC = 514A)\n", 0x514A ^ 0x5A));
}

TEST(SendBlock, APieceThatCannotBeSentNamesHowFarItGot) {
  VirtualCable cable;
  cable.openAndSettle();
  // Reports: ATTN, CONFIRM, id, 4 address, 4 length, then the pieces: the second piece is 12.
  cable.cartridge.addFault({FaultKind::WriteStall, Direction::ToCartridge, 12});
  // The stall hits report 12, the second piece, so the message states that only the first 62 of
  // the 130 bytes went out.
  EXPECT_FALSE(cable.link.gba.GBA_SendBlock(std::vector<uint8_t>(130, 1), 0x02000000));
  EXPECT_EQ(cable.diagnostics(),
            "ERROR: Write timeout!\nUSB Device found = Virtual Cartridge Cable\nFailed on byte (62 / 130)\n");
}

// The default game reports save type 4 with its own detection line. Changing the simulated type to
// 9 gives the unidentified line, and a refused query returns false with info reset to zero and an
// empty title.
TEST(SaveInfo, ReportsTheInsertedGame) {
  VirtualCable cable;
  cable.openAndSettle();
  SaveInfo info;
  ASSERT_TRUE(cable.link.gba.GBA_GetSaveInfo(info));
  EXPECT_EQ(info.saveType, 4u);
  EXPECT_EQ(info.titleText(), "VIRTUAL GAME");
  EXPECT_EQ(info.gameId, 0x4B56u);
  EXPECT_EQ(cable.diagnostics(), "64K EEPROM save detected\n");

  // Clears the recorded diagnostics and reports so the second query's text can be compared on its
  // own.
  cable.clearRecords();
  cable.cartridge.state().game.saveType = 9;
  cable.cartridge.state().game.title = "ABC";
  ASSERT_TRUE(cable.link.gba.GBA_GetSaveInfo(info));
  EXPECT_EQ(info.titleText(), "ABC");
  EXPECT_EQ(cable.diagnostics(), "Unidentified save type\n");

  cable.cartridge.addFault({FaultKind::Refuse});
  EXPECT_FALSE(cable.link.gba.GBA_GetSaveInfo(info));
  EXPECT_EQ(info.saveType, 0u);
  EXPECT_EQ(info.titleText(), "");
  EXPECT_EQ(info.gameId, 0u);
}

// The UiStatus fault makes one reply 0x11. Only 0x12 is success, and a wrong byte fails without
// printing anything; the next call, with no fault left, succeeds.
TEST(UiStatus, OnlyTheByte0x12CountsAsSuccess) {
  VirtualCable cable;
  cable.openAndSettle();
  cable.cartridge.addFault({FaultKind::UiStatus, Direction::ToPc, 0, 0x11});
  EXPECT_FALSE(cable.link.gba.GBA_UIStatus());
  EXPECT_EQ(cable.diagnostics(), "");
  EXPECT_TRUE(cable.link.gba.GBA_UIStatus());
}

// GetLong writes its prefixed line, CheatMemoryUsage and UIStatus write none, and a direct
// log_command call writes only its formatted text "5 bytes".
TEST(CommandLogFile, WritesOneLinePerNamedCommand) {
  LoggedCable cable;
  cable.openAndSettle();
  uint32_t v = 0;
  ASSERT_TRUE(cable.link.gba.GBA_GetLong(v, 0x080000C4));
  cable.link.gba.GBA_CheatMemoryUsage();
  cable.link.gba.GBA_UIStatus();
  cable.link.log.log_command(CMD_BACKUP_SAVE, "%d bytes", 5);
  EXPECT_EQ(cable.logText(), "CMD_GET_LONG: 0x080000C4\r\n5 bytes\r\n");
}

// Without a gdat folder the log fails to open with a warning. Commands still succeed, and no gdat
// folder is created by them.
TEST(CommandLogFile, WithoutTheFolderTheLogStaysClosed) {
  VirtualCable cable;
  const auto root = std::filesystem::temp_directory_path() / ("tovrik-nolog-" + std::to_string(::getpid()));
  std::filesystem::create_directories(root);
  EXPECT_FALSE(cable.link.log.open_command_log(root));
  EXPECT_EQ(cable.diagnostics(), " ** WARNING ** Unable to open command logger \"gdat\\cmd.log\"\n");
  cable.openAndSettle();
  uint32_t v = 0;
  EXPECT_TRUE(cable.link.gba.GBA_GetLong(v, 0x080000C4));
  EXPECT_FALSE(std::filesystem::exists(root / "gdat"));
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace tovrik::link

namespace tovrik::link {
namespace {

// The third byte of the list is withheld, so the reader stops at the second entry after a single
// timeout instead of one per missing byte. The call still succeeds, and the list keeps its full
// count with the entries not read left at 0.
TEST(CommandListQuery, StopsAtTheFirstByteThatDoesNotCome) {
  testing::VirtualCable cable;
  cable.openAndSettle();
  // Reply bytes: ACK1, ACK2, 0x69, the count word (2 bytes), then the list: lose its third byte.
  cable.cartridge.addFault({sim::FaultKind::Withhold, sim::Direction::ToPc, 7});
  // The elapsed time on the cable clock must stay under two read timeouts.
  const uint32_t start = cable.clock.tickMs();
  std::vector<uint32_t> list;
  EXPECT_TRUE(cable.link.gba.GBA_GetCommsCommands(list));
  EXPECT_LT(cable.clock.tickMs() - start, 2 * kReadTimeoutMs) << "one time-out, not one per missing byte";
  const int count = static_cast<int>(list.size());
  EXPECT_EQ(cable.diagnostics(), formatText("Failed getting command (2/%d)\n", count));
  EXPECT_NE(list[0], 0u);
  EXPECT_EQ(list[count - 1], 0u);
}

}  // namespace
}  // namespace tovrik::link

namespace tovrik::link {
namespace {

// Records the position passed to each redraw, so a test can compare the sequence of redraws.
struct CountingSink : ProgressSink {
  void show_transfer(uint32_t, uint32_t position) override { positions.push_back(position); }
  std::vector<uint32_t> positions;
};

// A transfer must not tick the meter until progress_start has been called. Once it has, the
// redraws depend on the tick count. The write cases show that a last partial piece counts as one
// tick: 300 bytes give 4 × 62 + 1 = 249 ticks against 310 for five full pieces, and only the
// larger count reaches the second redraw.
TEST(BlockTransferProgress, TicksTheMeterOnlyWhileItIsActive) {
  struct Case {
    const char* name;
    bool read;
    uint32_t length;
    std::vector<uint32_t> positions;  // done / 16 at each redraw
  };
  const Case cases[] = {
      {"read of 300 bytes: a tick per byte", true, 300, {16, 32}},
      {"write of 125 bytes: 62 + 62 + 1 ticks", false, 125, {16}},
      {"write of 310 bytes: five full pieces, 310 ticks", false, 310, {16, 32}},
      {"write of 300 bytes: four full pieces and one tick for the rest", false, 300, {16}},
  };
  // Each case runs the same transfer twice on one cable: first with the meter idle, when no redraw
  // may happen, then between progress_start and progress_end.
  for (const auto& c : cases) {
    testing::VirtualCable cable;
    cable.openAndSettle();
    CountingSink sink;
    cable.link.meter.set_progress_sink(&sink);
    std::vector<uint8_t> data(c.length, 0x33);
    auto run = [&] {
      return c.read ? cable.link.gba.GBA_GetBlock(data, 0x08000000, c.length) : cable.link.gba.GBA_SendBlock(data, 0x02000000);
    };
    ASSERT_TRUE(run()) << c.name;
    EXPECT_TRUE(sink.positions.empty()) << c.name << ": meter idle";
    cable.link.meter.progress_start(c.length);
    ASSERT_TRUE(run()) << c.name;
    cable.link.meter.progress_end();
    EXPECT_EQ(sink.positions, c.positions) << c.name;
  }
}

}  // namespace
}  // namespace tovrik::link

namespace tovrik::link {
namespace {

// The data bytes of every feature report that carried some, in arrival order.
std::vector<uint8_t> receivedBytes(const testing::VirtualCable& cable) {
  // Reads only the "IN " report lines. Each line is turned back from hex into bytes, byte 1 is
  // taken as the data count and the data is taken from byte 3. A trailing odd digit is skipped by
  // the loop condition, and the count is capped at 62 so a larger value cannot read past the data
  // of a report.
  std::vector<uint8_t> bytes;
  for (const auto& line : cable.reportLines()) {
    if (line.rfind("IN ", 0) != 0) continue;
    const std::string hex = line.substr(3);
    std::vector<uint8_t> report;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) report.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    const size_t count = std::min<size_t>(report.at(1), 62);
    bytes.insert(bytes.end(), report.begin() + 3, report.begin() + 3 + static_cast<std::ptrdiff_t>(count));
  }
  return bytes;
}

// Each case checks both directions: the PC's bytes after the handshake, and the cartridge's bytes
// after ACK1, ACK2 and 0x69. It also checks the value handed back and the log line.
TEST(CommandSetExchange, ReadCommandsOnTheWireInBothDirections) {
  struct Case {
    const char* name;
    std::function<bool(CommandSet&, uint32_t&)> run;
    std::vector<uint8_t> afterHandshake;  // the command id and the PC's arguments
    std::vector<uint8_t> reply;           // what the cartridge sends after 0x69
    uint32_t value;
    std::string logLine;
  };
  // The default cartridge holds the long 0x08000200 at 0x080000C4 (bytes 00 02 00 08).
  const std::vector<uint8_t> romBytes{0x00, 0x02, 0x00, 0x08};
  // The expected CRC is computed on the PC side with the same app::crc16 used elsewhere, so the
  // tables below need no fixed CRC value.
  const uint16_t romCrc = app::crc16(romBytes);
  // Replies are big-endian even though ROM holds the bytes little-endian: the ROM bytes 00 02 00
  // 08 come back as 08 00 02 00 for GetLong.
  const Case cases[] = {
      {"GBA_GetLong", [](CommandSet& g, uint32_t& v) { return g.GBA_GetLong(v, 0x080000C4); },
       join({{0xC4}, be32(0x080000C4)}), {0x08, 0x00, 0x02, 0x00}, 0x08000200, "CMD_GET_LONG: 0x080000C4\r\n"},
      {"GBA_GetWord", [](CommandSet& g, uint32_t& v) { return g.GBA_GetWord(v, 0x080000C6); },
       join({{0xC3}, be32(0x080000C6)}), {0x08, 0x00}, 0x0800, "CMD_GET_WORD: 0x080000C6\r\n"},
      {"GBA_GetByte", [](CommandSet& g, uint32_t& v) { return g.GBA_GetByte(v, 0x080000C7); },
       join({{0xB1}, be32(0x080000C7)}), {0x08}, 0x08, "CMD_GET_BYTE: 0x080000C7\r\n"},
      {"GBA_GetCRC", [](CommandSet& g, uint32_t& v) { return g.GBA_GetCRC(0x080000C4, 4, v); },
       join({{0xC1}, be32(0x080000C4), be32(4)}), {uint8_t(romCrc >> 8), uint8_t(romCrc)}, romCrc,
       "CMD_CRC: addr = 0x080000C4 - len = 4\r\n"},
      {"GBA_Malloc WRAM", [](CommandSet& g, uint32_t& v) { return g.GBA_Malloc(0, v, 64); },
       join({{0xB5}, {0x01}, be32(64)}), be32(0x03004000), 0x03004000, "CMD_MALLOC: WRAM - 64 bytes\r\n"},
      {"GBA_MallocInfo WRAM",
       [](CommandSet& g, uint32_t& v) {
         // Heap report fields arrive as start, size, in use, blocks, largest free. An empty WRAM
         // heap therefore has size and largest free both 0x3C00, with no bytes or blocks in use.
         MallocInfo info;
         const bool ok = g.GBA_MallocInfo(0, info);
         v = info.field2;
         return ok && info.field1 == 0x03004000 && info.field5 == 0 && info.field3 == 0 && info.field4 == 0x3C00;
       },
       {0xC7, 0x01}, join({be32(0x03004000), be32(0x3C00), be32(0), be32(0), be32(0x3C00)}), 0x3C00,
       "CMD_MALLOC_INF: WRAM\r\n"},
      {"GBA_ShadowROM", [](CommandSet& g, uint32_t& v) { return g.GBA_ShadowROM(v); }, {0xD0}, be32(0x02000000),
       0x02000000, "CMD_SHADOW_ROM: \r\n"},
      {"GBA_GetFlashID", [](CommandSet& g, uint32_t& v) { return g.GBA_GetFlashID(v); }, {0xE0}, be32(0xBF5B), 0xBF5B,
       "CMD_FLASH_ID: \r\n"},
      {"GBA_IsLocked",
       [](CommandSet& g, uint32_t& v) {
         // locked starts true, so a reply of 0 must turn it false for v to read 0.
         bool locked = true;
         const bool ok = g.GBA_IsLocked(locked);
         v = locked;
         return ok;
       },
       {0xE1}, {0x00}, 0, "CMD_LOCK_STATE: \r\n"},
      {"GBA_IsZentor",
       [](CommandSet& g, uint32_t& v) {
         // yes starts true for the same reason: only a written false gives the expected 0.
         bool yes = true;
         const bool ok = g.GBA_IsZentor(yes);
         v = yes;
         return ok;
       },
       {0x90}, {0x00}, 0, "CMD_IS_ZENTOR: \r\n"},
      {"GBA_CopyRom sets bit 27 of the address", [](CommandSet& g, uint32_t& v) { return g.GBA_CopyRom(0x100, 8, v); },
       join({{0x92}, be32(0x08000100), be32(8)}), be32(0x02000000), 0x02000000,
       "CMD_COPY_ROM: addr = 08000100 - len = 8\r\n"},
      {"GBA_GetCaps", [](CommandSet& g, uint32_t& v) { return g.GBA_GetCaps(5, v); }, {0x71, 0x05}, {0x01}, 1,
       "CMD_GET_CAPS: 5\r\n"},
      {"GBA_UIStatus",
       [](CommandSet& g, uint32_t& v) {
         // Only success is checked here; v is set to 0 to match the expected value.
         v = 0;
         return g.GBA_UIStatus();
       },
       {0x77}, {0x12}, 0, ""},
      {"GBA_CheatMemoryUsage",
       [](CommandSet& g, uint32_t& v) {
         // The reply is a big-endian zero word, and the function's return value is the result
         // itself.
         v = g.GBA_CheatMemoryUsage();
         return true;
       },
       {0x7B}, be32(0), 0, ""},
      {"GBA_GetSaveInfo",
       [](CommandSet& g, uint32_t& v) {
         // The reply is a type byte, 12 title characters and a big-endian game id of 0x4B56.
         SaveInfo info;
         const bool ok = g.GBA_GetSaveInfo(info);
         v = info.gameId;
         return ok && info.saveType == 4 && info.titleText() == "VIRTUAL GAME";
       },
       {0x7C}, join({{0x04}, {'V', 'I', 'R', 'T', 'U', 'A', 'L', ' ', 'G', 'A', 'M', 'E'}, {0x4B, 0x56}}), 0x4B56, ""},
      {"GBA_GetBlock",
       [](CommandSet& g, uint32_t& v) {
         // A 3-byte request goes out as length 4 and returns four bytes; the reply carries the CRC
         // before the data.
         std::vector<uint8_t> data;
         const bool ok = g.GBA_GetBlock(data, 0x080000C4, 3);
         v = static_cast<uint32_t>(data.size());
         return ok && data == std::vector<uint8_t>{0x00, 0x02, 0x00, 0x08};
       },
       join({{0xB2}, be32(0x080000C4), be32(4)}), join({{uint8_t(romCrc >> 8), uint8_t(romCrc)}, romBytes}), 4,
       "CMD_GET_BLOCK: addr = 0x080000C4 - len = 4\r\n"},
      {"GBA_SendBlock",
       [](CommandSet& g, uint32_t& v) {
         // The cartridge answers with the CRC of "abc", 51 4A, which matches the PC's own, so the
         // send succeeds.
         v = 0;
         const uint8_t abc[] = {'a', 'b', 'c'};
         return g.GBA_SendBlock(abc, 0x02000000);
       },
       join({{0xB4}, be32(0x02000000), be32(3), {'a', 'b', 'c'}}), {0x51, 0x4A}, 0,
       "CMD_SEND_BLOCK: addr = 0x02000000 - len = 3\r\n"},
      {"GBA_HuntMem",
       [](CommandSet& g, uint32_t& v) {
         // ROM at 0x080000C4 holds 00 02 00 08, so the pattern 02 00 08 begins one byte in, at
         // 0x080000C5.
         const uint8_t pattern[] = {0x02, 0x00, 0x08};
         return g.GBA_HuntMem(pattern, 3, 0x080000C0, 16, v);
       },
       join({{0xF1}, be32(16), be32(0x080000C0), be32(3), be32(2), be32(0), be32(8)}), be32(0x080000C5), 0x080000C5,
       "CMD_HUNT: start = 0x080000C0 - search_len = 16 - match_len = 3\r\n"},
  };
  for (const auto& c : cases) {
    LoggedCable cable;
    cable.openAndSettle();
    // The odd start value means every case must write value, which is why cases with no natural
    // result set it to 0 themselves.
    uint32_t value = 0xDEADBEEF;
    EXPECT_TRUE(c.run(cable.link.gba, value)) << c.name;
    EXPECT_EQ(value, c.value) << c.name;
    EXPECT_EQ(cable.sentBytes(), join({{0xEE, 0x03}, c.afterHandshake})) << c.name;
    // Replies are checked through the report log rather than through the returned value, so an
    // extra or missing reply byte is caught.
    EXPECT_EQ(receivedBytes(cable), join({{0x9A, 0x21, 0x69}, c.reply})) << c.name;
    EXPECT_EQ(cable.logText(), c.logLine) << c.name;
  }
}

}  // namespace
}  // namespace tovrik::link
