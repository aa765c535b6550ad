/*
 * Checks the save backup against the simulated cartridge behind the save cable: the file it
 * writes, the lines it reports, and when it refuses or fails. Each test inserts a save of a given
 * type, title, game id and chip id through the fixture, runs `GBA_BackupSave`,
 * `GBA_ReadSaveIdentity` or `SaveLinkCartridge`, and compares the result with `saveMemory()` and
 * `cable.diagnostics()`. Faults queued on the cartridge damage, drop or refuse chosen bytes. A
 * later `GBA_GetSaveInfo` then shows whether the cable stream is still in step. Several tests
 * reuse one fixture across cases, so records, messages or faults are cleared between iterations.
 */
#include "cartridge/save_backup.h"

#include <gtest/gtest.h>

#include "cartridge/save_link_cartridge.h"
#include "save_cable.h"
#include "saves/save_cartridge.h"
#include "sim/fault_plan.h"

namespace tovrik::cartridge {
namespace {

using sim::Direction;
using sim::FaultKind;
using testing::CartridgeWithSave;

using SaveBackup = CartridgeWithSave;

// Covers save types 1 to 6. The file's data starts at byte 1072, so its size is 1072 plus the save
// size: for example, type 4 gives 1072 + 8192 = 9264 bytes.
TEST_F(SaveBackup, EveryTypeIsStoredAsHeaderAndDataWithTheCartridgesChecksum) {
  struct Case {
    uint8_t type;
    uint32_t size;
    const char* line;
  } cases[] = {
      {1, 65536, "64K SRAM save detected\n"},   {2, 32768, "32K SRAM save detected\n"},
      {3, 512, "4K EEPROM save detected\n"},    {4, 8192, "64K EEPROM save detected\n"},
      {5, 65536, "512K FLASH save detected\n"}, {6, 131072, "1M FLASH save detected\n"},
  };
  for (const Case& c : cases) {
    // Only the flash types (5 and 6) get a chip id here, and 0 elsewhere, so the expected header
    // `chipId` and the chip line in the diagnostics follow the same `c.type >= 5` split.
    insert(c.type, "ADVANCEWARS", 0x4157, c.type >= 5 ? 0xBFD4 : 0);
    cable.clearRecords();
    const auto path = folder / "backup.qbk";
    ASSERT_TRUE(GBA_BackupSave(cable.link.gba, cable.ui, path)) << cable.diagnostics();
    const auto file = readFile(path);
    ASSERT_EQ(file.size(), 1072u + c.size) << "type " << int(c.type);
    saves::HeaderBytes raw;
    std::copy_n(file.begin(), saves::kHeaderSize, raw.begin());
    const saves::SaveHeader header = saves::SaveHeader::parse(raw);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 8), "ADVSAVEG");
    EXPECT_EQ(header.gameId, 0x4157u);
    EXPECT_EQ(header.titleText(), "ADVANCEWARS");
    EXPECT_EQ(header.saveType, c.type);
    EXPECT_EQ(header.dataLength, c.size);
    EXPECT_EQ(header.chipId, c.type >= 5 ? 0xBFD4u : 0u);
    EXPECT_EQ(header.comment, "");
    const auto memory = saveMemory();
    EXPECT_TRUE(std::equal(memory.begin(), memory.end(), file.begin() + 1072)) << "type " << int(c.type);
    // For type 6 the header checksum covers only the first 0x10000 of the 131072 bytes; every
    // other type's checksum covers its whole size.
    const size_t checked = c.type == 6 ? 0x10000 : c.size;  // 1M FLASH: the first half's CRC
    EXPECT_EQ(header.checksum, app::crc16(std::span<const uint8_t>(memory.data(), checked)));
    const std::string chipLine = c.type >= 5 ? "SST 39VF512 FLASH chip detected\n" : "";
    // The expected diagnostics are the type line, a blank line, the game line, and then the chip
    // line only for chip 0xBFD4 on the flash types.
    EXPECT_EQ(cable.diagnostics(), std::string(c.line) + "\nGame:: ADVANCEWARS\n" + chipLine);
  }
}

// For these two chip ids, the backup runs to the end of the transfer and then writes no file. It
// shows one Stop message and still logs the chip's detected line.
TEST_F(SaveBackup, ChipsWhoseBackupIsNotStoredAreReadWholeThenRefused) {
  for (uint16_t chip : {uint16_t{0x321B}, uint16_t{0xC209}}) {
    insert(6, "GOLDEN SUN", 0x1111, chip);
    cable.ui.messages.clear();
    const auto path = folder / "refused.qbk";
    EXPECT_FALSE(GBA_BackupSave(cable.link.gba, cable.ui, path));
    EXPECT_FALSE(std::filesystem::exists(path));
    ASSERT_EQ(cable.ui.messages.size(), 1u);
    EXPECT_EQ(cable.ui.messages[0].text, kBackupNotSupportedMessage);
    EXPECT_EQ(cable.ui.messages[0].caption, "Sorry!");
    EXPECT_EQ(cable.ui.messages[0].icon, platform::MessageIcon::Stop);
    EXPECT_NE(cable.diagnostics().find(findFlashChip(chip)->detectedLine), std::string::npos);
    // The whole save was taken off the cable: the next command runs cleanly.
    link::SaveInfo info;
    // This read succeeds only if the refused backup drained every save byte from the cable.
    EXPECT_TRUE(cable.link.gba.GBA_GetSaveInfo(info));
    EXPECT_STREQ(info.title, "GOLDEN SUN");
  }
}

TEST_F(SaveBackup, AnUnknownChipIdGivesNoLineAndIsStored) {
  insert(5, "MARIO", 0x0042, 0x1234);
  ASSERT_TRUE(GBA_BackupSave(cable.link.gba, cable.ui, folder / "a.qbk"));
  EXPECT_EQ(cable.diagnostics(), "512K FLASH save detected\n\nGame:: MARIO\n");
  EXPECT_EQ(readFile(folder / "a.qbk").size(), 1072u + 65536);
}

// The chip id comes only with the save: reading it reads the whole save, stores nothing and
// asks nothing, also for a chip whose backups are refused.
TEST_F(SaveBackup, TheIdentityNamesTheFlashChipOfEverySave) {
  // Covers the stored chip 0xBFD4, the two refused chips, and the unknown id 0x1234. 0xC209 is
  // inserted as type 6 and the rest as type 5, to check that `saveType` is reported as inserted.
  for (uint16_t chip : {uint16_t{0xBFD4}, uint16_t{0x321B}, uint16_t{0xC209}, uint16_t{0x1234}}) {
    insert(chip == 0xC209 ? 6 : 5, "GOLDEN SUN", 0x1111, chip);
    cable.ui.messages.clear();
    SaveIdentity identity;
    ASSERT_TRUE(GBA_ReadSaveIdentity(cable.link.gba, identity)) << std::hex << chip;
    EXPECT_EQ(identity.chipId, chip);
    EXPECT_EQ(identity.saveType, chip == 0xC209 ? 6u : 5u);
    EXPECT_EQ(identity.title, "GOLDEN SUN");
    EXPECT_EQ(identity.gameId, 0x1111u);
    EXPECT_TRUE(cable.ui.messages.empty());
    link::SaveInfo info;
    EXPECT_TRUE(cable.link.gba.GBA_GetSaveInfo(info)) << "the whole save was taken off the cable";
  }
  // With no save inserted the identity read fails, and `saveType` is 0 afterward.
  insert(0);
  SaveIdentity none;
  EXPECT_FALSE(GBA_ReadSaveIdentity(cable.link.gba, none));
  EXPECT_EQ(none.saveType, 0u);
}

// Types 0, 7 and 0xFF stop before any file is created. The follow-up save-info read must still
// succeed.
TEST_F(SaveBackup, NoSaveOrAnUnidentifiedTypeFailsWithoutAFile) {
  struct Case {
    uint8_t type;
    const char* line;
  } cases[] = {{0, "No save detected on cartridge\n"}, {7, "Unidentified save type\n"}, {0xFF, "Unidentified save type\n"}};
  for (const Case& c : cases) {
    insert(c.type);
    cable.clearRecords();
    EXPECT_FALSE(GBA_BackupSave(cable.link.gba, cable.ui, folder / "none.qbk"));
    EXPECT_FALSE(std::filesystem::exists(folder / "none.qbk"));
    EXPECT_EQ(cable.diagnostics(), std::string(c.line) + "\n");
    link::SaveInfo info;
    EXPECT_TRUE(cable.link.gba.GBA_GetSaveInfo(info)) << "nothing was left on the cable";
  }
}

// The first two cases corrupt the reported CRC in the first pass or the second. The third flips a
// data byte so the CRCs differ. The fourth drops a byte, so the read runs short at 512 of 512.
TEST_F(SaveBackup, ADamagedTransferLeavesTheFileEmpty) {
  struct Case {
    const char* name;
    uint8_t type;
    sim::Fault fault;
    const char* line;
  } cases[] = {
      {"first CRC", 4, {FaultKind::BadCrc, Direction::ToPc, 0}, "****** Transfer failed... CRC did not match"},
      {"second half CRC", 6, {FaultKind::BadCrc, Direction::ToPc, 1}, "****** Transfer failed... CRC did not match"},
      // handshake 3 bytes, type 1, title 12, id 2, chip 2, CRC 2: data byte 100 is at 122
      {"corrupted byte", 3, {FaultKind::Corrupt, Direction::ToPc, 122, 0x10}, "****** Transfer failed... CRC did not match"},
      {"dropped byte", 3, {FaultKind::Drop, Direction::ToPc, 122}, "Failed on byte (512 / 512)\n"},
  };
  for (const Case& c : cases) {
    insert(c.type);
    cable.clearRecords();
    cable.cartridge.addFault(c.fault);
    const auto path = folder / "damaged.qbk";
    EXPECT_FALSE(GBA_BackupSave(cable.link.gba, cable.ui, path)) << c.name;
    // A damaged transfer leaves the target file present but empty, while refusals elsewhere leave
    // no file at all.
    ASSERT_TRUE(std::filesystem::exists(path)) << c.name;
    EXPECT_EQ(std::filesystem::file_size(path), 0u) << c.name;
    EXPECT_NE(cable.diagnostics().find(c.line), std::string::npos) << c.name << ": " << cable.diagnostics();
    // The faults are cleared and the port reset so a dropped byte or an unused fault from one case
    // cannot push the next case out of step.
    cable.cartridge.clearFaults();
    cable.link.port.reset();
  }
}

// A single BadCrc fault on a type 3 save makes both CRC lines appear back to back.
TEST_F(SaveBackup, TheCrcLinesNameBothValuesOfEachPass) {
  insert(3);
  cable.cartridge.addFault({FaultKind::BadCrc, Direction::ToPc, 0});
  EXPECT_FALSE(GBA_BackupSave(cable.link.gba, cable.ui, folder / "x.qbk"));
  const uint16_t good = app::crc16(saveMemory());
  // The expected first line puts the reported value first, which the fault makes differ from the
  // computed CRC by XOR 0x5A.
  const std::string line1 = link::formatText("****** Transfer failed... CRC did not match %0X4!=%0X4\n",
                                             unsigned(good ^ 0x5A), unsigned(good));
  const std::string line2 = "****** Transfer failed... CRC did not match 04!=04\n";  // no second pass
  EXPECT_NE(cable.diagnostics().find(line1 + line2), std::string::npos) << cable.diagnostics();
}

// The identification in front of the backup's data carries no CRC: one flipped bit in it, or in
// the save information read just before, would file the save under another game or as one that
// can never be restored. The two must agree before the file is touched.
TEST_F(SaveBackup, AnIdentificationThatDiffersFromTheSaveInformationTouchesNoFile) {
  // Bytes to the PC of either reply, behind its 3 handshake bytes: type, 12 title bytes, game id.
  const struct {
    const char* name;
    bool inSaveInfo;  // else in the backup's reply
    uint32_t position;
  } cases[] = {
      {"backup: type", false, 3},          {"backup: title", false, 3 + 1 + 4},
      {"backup: last title byte", false, 3 + 12}, {"backup: game id", false, 3 + 13 + 1},
      {"save information: title", true, 3 + 1 + 2}, {"save information: game id", true, 3 + 13},
  };
  // The target already holds four known bytes, so any write by a rejected backup would show in the
  // final comparison.
  for (const auto& c : cases) {
    insert(4);
    const auto path = folder / "kept.qbk";
    const std::vector<uint8_t> kept = {'k', 'e', 'p', 't'};
    ASSERT_TRUE(app::writeFileAtomically(path, kept));
    SaveLinkCartridge cartridge(cable.link.gba, cable.ui);
    saves::CartridgeSave save;
    const sim::Fault flip{.kind = FaultKind::Corrupt, .direction = Direction::ToPc, .position = c.position, .value = 0x01};
    // A fault meant for the save information is queued before `getSaveInfo` so that read consumes
    // it. That read is then expected to return false.
    if (c.inSaveInfo) cable.cartridge.addFault(flip);
    // The save information is read twice: a damaged answer is a failed read.
    EXPECT_EQ(cartridge.getSaveInfo(save), !c.inSaveInfo) << c.name;
    // A fault meant for the backup's reply is queued only after the save-info read, so it lands in
    // the backup's identification.
    if (!c.inSaveInfo) cable.cartridge.addFault(flip);
    EXPECT_FALSE(cartridge.backupSave(path)) << c.name;
    EXPECT_TRUE(cable.cartridge.pendingFaults().empty()) << c.name;
    EXPECT_EQ(readFile(path), kept) << c.name;
    // Without a fault the next backup is stored.
    cartridge.getSaveInfo(save);
    // With every fault consumed, a fresh save-info read followed by a backup stores the type 4
    // save: 1072 + 8192 bytes.
    EXPECT_TRUE(cartridge.backupSave(path)) << c.name;
    EXPECT_EQ(readFile(path).size(), 1072u + 8192u) << c.name;
  }
}

TEST_F(SaveBackup, ARefusedCommandWritesNoFile) {
  insert(4);
  // A refused command must leave no file behind, unlike the damaged transfers above, which leave
  // an empty one.
  cable.cartridge.addFault({FaultKind::Refuse, Direction::ToPc, 0, 0, 1});
  EXPECT_FALSE(GBA_BackupSave(cable.link.gba, cable.ui, folder / "r.qbk"));
  EXPECT_FALSE(std::filesystem::exists(folder / "r.qbk"));
}

}  // namespace
}  // namespace tovrik::cartridge
