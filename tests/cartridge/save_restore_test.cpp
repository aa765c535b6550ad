/*
 * Tests GBA_RestoreSave directly against the virtual cable. Each test sends a span of save data
 * and a header built by the fixture to the inserted game, then checks the bytes sent, the
 * diagnostic lines, the UI messages and the cartridge's save memory. Faults planned on the virtual
 * cartridge (wrong CRCs, a dropped byte, a refused command) show what each failure reports,
 * whether memory was written, and that the cable still answers the next command.
 */
#include "cartridge/save_restore.h"

#include <gtest/gtest.h>

#include "save_cable.h"
#include "sim/fault_plan.h"

namespace tovrik::cartridge {
namespace {

using sim::Direction;
using sim::FaultKind;
using testing::CartridgeWithSave;
using testing::memoryPattern;

class SaveRestore : public CartridgeWithSave {
 protected:
  // A save file's header for the inserted game, as a backup wrote it.
  saves::HeaderBytes headerFor(uint32_t type, uint32_t gameId, uint32_t length, uint32_t chip = 0) {
    // Only type, identifier, length and chip vary; the title always matches the default title that
    // insert() gives the game.
    saves::SaveHeader header;
    header.gameId = gameId;
    header.setTitle("ADVANCEWARS");
    header.saveType = type;
    header.dataLength = length;
    header.chipId = chip;
    return header.bytes();
  }
  bool restore(std::span<const uint8_t> data, const saves::HeaderBytes& header) {
    return GBA_RestoreSave(cable.link.gba, cable.ui, data, header);
  }
};

TEST_F(SaveRestore, EveryRestorableTypeIsWrittenAndVerified) {
  for (uint8_t type : {1, 2, 3, 4, 5}) {
    insert(type);
    const uint32_t size = saves::saveTypeDataSize(type);
    const auto data = memoryPattern(size, uint8_t(0x80 + type));
    // Clears earlier records so the diagnostics compared below come from this type's restore
    // alone.
    cable.clearRecords();
    ASSERT_TRUE(restore(data, headerFor(type, 0x4157, size, 0xC21C))) << cable.diagnostics();
    EXPECT_EQ(saveMemory(), data) << "type " << int(type);
    EXPECT_EQ(cable.diagnostics(), "Transferring...\nVerify returned 0x00000000\nTrasfer OK...\n");
    EXPECT_TRUE(cable.ui.messages.empty());
  }
  // After the restores the port is left with the long read timeout.
  EXPECT_EQ(cable.link.port.read_timeout_ms(), link::kLongReadTimeoutMs);
}

TEST_F(SaveRestore, SendsTheHeaderFieldsThenTheDataIn62ByteReports) {
  insert(4);
  const auto data = memoryPattern(8192, 3);
  cable.clearRecords();
  ASSERT_TRUE(restore(data, headerFor(4, 0x4157, 8192, 0xABCD)));
  const auto payloads = cable.sentPayloads();
  // 8192 bytes split into 62-byte reports gives 132 full ones (8184 bytes) and one of 8, for 133
  // data reports.
  const uint16_t crc = app::crc16(data);
  // After the handshake: go-on byte, type, chip id word, CRC word (most significant byte first),
  // then the data: 132 full reports of 62 bytes and one of 8.
  std::vector<uint8_t> sent;
  // Payloads 0 to 2 are the handshake, so joining the rest gives the header bytes followed by the
  // data.
  for (size_t i = 3; i < payloads.size(); ++i) sent.insert(sent.end(), payloads[i].begin(), payloads[i].end());
  std::vector<uint8_t> expected = {0xFF, 0x04, 0xAB, 0xCD, uint8_t(crc >> 8), uint8_t(crc)};
  expected.insert(expected.end(), data.begin(), data.end());
  EXPECT_EQ(sent, expected);
  ASSERT_GE(payloads.size(), 133u);
  // Only the last 133 payloads are the data reports, so only those are checked for size.
  for (size_t i = payloads.size() - 133; i < payloads.size(); ++i) {
    EXPECT_EQ(payloads[i].size(), i + 1 < payloads.size() ? 62u : 8u) << "report " << i;
  }
}

TEST_F(SaveRestore, OneMegabitFlashIsNotRestoredAndNothingIsSent) {
  insert(6);
  const auto before = saveMemory();
  cable.clearRecords();
  // A type 6 save of 131072 bytes still returns true. It only shows the "Sorry!" message and sends
  // no report.
  EXPECT_TRUE(restore(memoryPattern(131072, 1), headerFor(6, 0x4157, 131072)));
  ASSERT_EQ(cable.ui.messages.size(), 1u);
  EXPECT_EQ(cable.ui.messages[0].text, kRestoreNotSupportedMessage);
  EXPECT_EQ(cable.ui.messages[0].caption, "Sorry!");
  EXPECT_TRUE(cable.reportLines().empty());
  EXPECT_EQ(saveMemory(), before);
}

TEST_F(SaveRestore, ASaveForAnotherGameIsRefusedWithTheZeroByte) {
  insert(4);
  const auto before = saveMemory();
  cable.clearRecords();
  // The header's identifier 0x9999 differs from the inserted game's 0x4157.
  EXPECT_FALSE(restore(memoryPattern(8192, 1), headerFor(4, 0x9999, 8192)));
  EXPECT_EQ(cable.diagnostics(), "This save is not for this game\n");
  const auto payloads = cable.sentPayloads();
  ASSERT_EQ(payloads.size(), 4u);  // the handshake, then only the refusal
  // The fourth payload is the single byte 0x00 in place of the go-on byte 0xFF.
  EXPECT_EQ(payloads[3], std::vector<uint8_t>{0x00});
  EXPECT_EQ(saveMemory(), before);
}

TEST_F(SaveRestore, WrongCrcsFromTheCartridgeFailTheRestore) {
  struct Case {
    const char* name;
    // Selects which CRC the fault spoils. The expected line shows the spoiled value as the true
    // CRC XOR 0x5A.
    uint32_t which;  // 0: CRC of the data as received, 1: CRC read back
    const char* line;
    bool verifyLine;
    bool written;
  } cases[] = {
      {"received", 0, "Save failed to transfer successfully SENT:0x%04X != GOT:0x%04X\n", false, false},
      {"read back", 1, "Save did not verify SENT:0x%04X != GOT:0x%04X\n", true, true},
  };
  for (const Case& c : cases) {
    insert(3);
    const auto before = saveMemory();
    const auto data = memoryPattern(512, 0x33);
    const uint16_t crc = app::crc16(data);
    cable.cartridge.addFault({FaultKind::BadCrc, Direction::ToPc, c.which});
    cable.clearRecords();
    EXPECT_FALSE(restore(data, headerFor(3, 0x4157, 512))) << c.name;
    const std::string expected = link::formatText(c.line, unsigned(crc), unsigned(crc ^ 0x5A));
    EXPECT_NE(cable.diagnostics().find(expected), std::string::npos) << cable.diagnostics();
    EXPECT_EQ(cable.diagnostics().find("Verify returned") != std::string::npos, c.verifyLine) << c.name;
    // A bad received CRC stops before writing, while a bad read-back CRC comes after the data was
    // written.
    EXPECT_EQ(saveMemory(), c.written ? data : before) << c.name;
    // Everything the cartridge sent was read: the next command runs cleanly.
    link::SaveInfo info;
    // A later command succeeding shows that no bytes from the failed restore were left unread on
    // the cable.
    EXPECT_TRUE(cable.link.gba.GBA_GetSaveInfo(info)) << c.name;
  }
}

TEST_F(SaveRestore, ALengthThatDisagreesWithTheDataSendsNothing) {
  insert(4);
  cable.clearRecords();
  // The data is 8000 and 8193 bytes against a header length of 8192, so both are refused.
  EXPECT_FALSE(restore(memoryPattern(8000, 1), headerFor(4, 0x4157, 8192)));
  EXPECT_FALSE(restore(memoryPattern(8193, 1), headerFor(4, 0x4157, 8192)));
  // The cartridge takes the length from the type: a header that disagrees with it is refused.
  EXPECT_FALSE(restore(memoryPattern(8192, 1), headerFor(3, 0x4157, 8192)));
  // Type 9 is not a known save type, and type 0 with no data is refused as well.
  EXPECT_FALSE(restore(memoryPattern(512, 1), headerFor(9, 0x4157, 512)));
  EXPECT_FALSE(restore({}, headerFor(0, 0x4157, 0)));
  // None of these refusals sent a report to the cartridge.
  EXPECT_TRUE(cable.reportLines().empty());
}

TEST_F(SaveRestore, AByteLostOnTheWayFailsWithoutWritingTheSave) {
  insert(3);
  const auto before = saveMemory();
  // Bytes to the cartridge: handshake 3, go-on byte, type, chip id 2, CRC 2; data byte 40 is at 49.
  cable.cartridge.addFault({FaultKind::Drop, Direction::ToCartridge, 49});
  cable.clearRecords();
  EXPECT_FALSE(restore(memoryPattern(512, 0x44), headerFor(3, 0x4157, 512)));
  EXPECT_EQ(cable.diagnostics().find("Trasfer OK"), std::string::npos) << cable.diagnostics();
  EXPECT_EQ(saveMemory(), before);
}

TEST_F(SaveRestore, ARefusedCommandFails) {
  insert(4);
  cable.cartridge.addFault({FaultKind::Refuse, Direction::ToPc, 0, 0, 1});
  EXPECT_FALSE(restore(memoryPattern(8192, 1), headerFor(4, 0x4157, 8192)));
  // The refusal comes before the restore prints "Transferring".
  EXPECT_TRUE(cable.diagnostics().find("Transferring") == std::string::npos);
}

}  // namespace
}  // namespace tovrik::cartridge
