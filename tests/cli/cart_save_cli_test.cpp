/*
 * Tests the cart save commands (info, backup, restore) and the saves import and export commands
 * against a virtual cartridge. Each test writes the inserted game straight into the cartridge
 * folder through the sim state functions. insert() replaces the whole cartridge state with a
 * default one carrying the chosen save type, title, id and chip id, plus save data patterned from
 * the type, so a test can swap games between runs. arm() stores faults in the same folder for the
 * next run that connects. Results are checked three ways: status and text, the .qbk files loaded
 * back with SaveFile, and the save memory read from the folder.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "app/crc16.h"
#include "cli/cli.h"
#include "tests/cli/cli_test_support.h"
#include "saves/save_test_helpers.h"
#include "sim/cartridge_state.h"
#include "sim/fault_plan.h"

namespace tovrik::cli {
namespace {

using saves::kHeaderSize;
using saves::testing::patternData;
using sim::Direction;
using sim::FaultKind;

using Outcome = testing::CliOutcome;

// A data root with a virtual cartridge folder beside it, whose inserted game the test sets.
class CartSaveCli : public saves::testing::TempDataRoot {
 protected:
  // The cartridge folder sits under the data root, beside the saves library.
  std::filesystem::path cartridge() const { return root / "cart"; }

  Outcome run(std::vector<std::string> words, bool yes = false) {
    std::vector<std::string> args{"--settings",          (root / "settings.conf").string(),
                                  "--data-root",         root.string(),
                                  "--virtual-cartridge", cartridge().string()};
    if (yes) args.push_back("--yes");
    args.insert(args.end(), words.begin(), words.end());
    return testing::runCliCapturing(args);
  }

  // The save data always has the size saveTypeDataSize gives for the type. Its pattern is seeded
  // with type * 3, so types 1 to 6 each get a different seed. The folder is created before storing
  // the state into it.
  void insert(uint8_t type, std::string title = "METROID FUSN", uint16_t id = 0x4D46, uint16_t chip = 0) {
    sim::CartridgeState state = sim::CartridgeState::makeDefault();
    state.game.title = std::move(title);
    state.game.id = id;
    state.game.saveType = type;
    state.game.chipId = chip;
    state.game.saveData = patternData(saves::saveTypeDataSize(type), uint8_t(type * 3));
    std::string error;
    std::filesystem::create_directories(cartridge());
    ASSERT_TRUE(sim::storeCartridgeFolder(cartridge(), state, error)) << error;
  }
  // Stores a list of exactly one fault in the cartridge folder.
  void arm(const sim::Fault& fault) {
    std::string error;
    ASSERT_TRUE(sim::storeFaults(cartridge(), {fault}, error)) << error;
  }
  // Reads back the faults still pending. RestoreRefusals uses this to tell whether a run reached
  // the cartridge, since only a run that connects uses a fault up.
  std::vector<sim::Fault> pendingFaults() {
    std::vector<sim::Fault> faults;
    std::string error;
    EXPECT_TRUE(sim::loadFaults(cartridge(), faults, error)) << error;
    return faults;
  }
  // The save memory as the folder holds it after the last run.
  std::vector<uint8_t> cartridgeSave() {
    sim::CartridgeState state;
    std::string error;
    EXPECT_TRUE(sim::loadCartridgeFolder(cartridge(), state, error)) << error;
    return state.game.saveData;
  }
  saves::LoadedSave loadSave(const std::filesystem::path& path) {
    saves::LoadedSave save;
    std::string error;
    EXPECT_TRUE(saves::SaveFile::load(path, save, &error)) << error;
    return save;
  }
};

// Type 5 prints as 512K FLASH and type 0 as no save memory. The identifier is four hex digits with
// leading zeros, so 7 prints as 0x0007. The chip id is not shown. A refused reply ends with status
// 1 and nothing on standard output.
TEST_F(CartSaveCli, InfoPrintsTypeTitleAndIdentifier) {
  insert(5, "POKEMON RUBY", 0x0ABC, 0xBFD4);
  const Outcome r = run({"cart", "save", "info"});
  EXPECT_EQ(r.status, kExitOk) << r.err;
  EXPECT_EQ(r.out, "type 5 (512K FLASH)\ntitle POKEMON RUBY\nidentifier 0x0ABC\n");

  insert(0, "TETRIS", 7);
  EXPECT_EQ(run({"cart", "save", "info"}).out, "type 0 (no save memory)\ntitle TETRIS\nidentifier 0x0007\n");

  arm({FaultKind::Refuse, Direction::ToPc, 0, 0, 1});
  const Outcome refused = run({"cart", "save", "info"});
  EXPECT_EQ(refused.status, kExitFailure);
  EXPECT_EQ(refused.out, "");
}

// Spaces become underscores in both the title folder and the file name: title METROID FUSN and
// name "Type 1" give METROID_FUSN/Type_1.qbk. The file is the header plus exactly the type's data
// size. The comment's LF is stored as CR LF.
TEST_F(CartSaveCli, BackupStoresEveryTypeInTheGamesGroupWithTheComment) {
  for (uint8_t type : {1, 2, 3, 4, 5, 6}) {
    insert(type);
    const std::string name = "Type " + std::to_string(type);
    const Outcome r = run({"cart", "save", "backup", name, "--comment", "line one\nline two"});
    ASSERT_EQ(r.status, kExitOk) << r.err;
    const auto path = saves() / "METROID_FUSN" / ("Type_" + std::to_string(type) + ".qbk");
    EXPECT_EQ(r.out, path.string() + "\n");
    const uint32_t size = saves::saveTypeDataSize(type);
    ASSERT_EQ(readFile(path).size(), kHeaderSize + size);
    const saves::LoadedSave save = loadSave(path);
    EXPECT_EQ(save.data, cartridgeSave());
    EXPECT_EQ(save.fields().saveType, type);
    EXPECT_EQ(save.fields().gameId, 0x4D46u);
    EXPECT_EQ(save.fields().comment, "line one\r\nline two");
    // For type 6 the checksum covers only the first 0x10000 bytes. For every other type it covers
    // the whole memory.
    const size_t checked = type == 6 ? 0x10000 : size;
    EXPECT_EQ(save.fields().checksum, app::crc16(std::span<const uint8_t>(save.data.data(), checked)));
  }
}

// A second backup under an existing name fails and leaves the first file byte for byte. Only --yes
// replaces it, and the new file then holds the changed memory.
TEST_F(CartSaveCli, BackupKeepsAnExistingSaveUnlessYes) {
  insert(3);
  ASSERT_EQ(run({"cart", "save", "backup", "keep"}).status, kExitOk);
  const auto path = saves() / "METROID_FUSN" / "keep.qbk";
  const auto first = readFile(path);
  // insert() would rebuild the same pattern, so the block below overwrites the memory with 512
  // bytes of 0x42. That makes a replaced file tell apart from the kept one.
  insert(3, "METROID FUSN", 0x4D46);
  {
    sim::CartridgeState state;
    std::string error;
    ASSERT_TRUE(sim::loadCartridgeFolder(cartridge(), state, error));
    state.game.saveData.assign(512, 0x42);
    ASSERT_TRUE(sim::storeCartridgeFolder(cartridge(), state, error));
  }
  const Outcome kept = run({"cart", "save", "backup", "keep"});
  EXPECT_EQ(kept.status, kExitFailure);
  EXPECT_NE(kept.err.find("A save with this name already exists"), std::string::npos) << kept.err;
  EXPECT_EQ(readFile(path), first);

  const Outcome replaced = run({"cart", "save", "backup", "keep"}, /*yes=*/true);
  EXPECT_EQ(replaced.status, kExitOk) << replaced.err;
  EXPECT_EQ(loadSave(path).data, std::vector<uint8_t>(512, 0x42));
}

// Each '.' and '/' in a title or name is mapped to '_' with the length kept. So "../x" gives the
// folder ___x and "../name" gives ___name.qbk, and nothing lands at the data root.
TEST_F(CartSaveCli, BackupOfAHostileTitleStaysInsideTheLibrary) {
  struct Case {
    const char* title;
    const char* folder;
  } cases[] = {{"../x", "___x"}, {"a/b", "a_b"}, {"..", "__"}, {"............", "____________"}};
  for (const Case& c : cases) {
    insert(3, c.title);
    const Outcome r = run({"cart", "save", "backup", "../name"});
    ASSERT_EQ(r.status, kExitOk) << r.err;
    EXPECT_TRUE(std::filesystem::exists(saves() / c.folder / "___name.qbk")) << c.title;
  }
  EXPECT_FALSE(std::filesystem::exists(root / "x"));
  EXPECT_FALSE(std::filesystem::exists(root / "name.qbk"));
}

// Every case must end with status 1, empty standard output, its message and no file. Type 9 and a
// bad CRC on a type-4 transfer share the same message. The two chip ids listed refuse with
// "Sorry!" even though their types are ordinary FLASH types.
TEST_F(CartSaveCli, BackupFailuresExitOneAndStoreNothing) {
  struct Case {
    const char* name;
    uint8_t type;
    uint16_t chip;
    bool badCrc;
    const char* message;
  } cases[] = {
      {"no save", 0, 0, false, "Nothing to copy: No savegame detected on cartridge"},
      {"unidentified", 9, 0, false, "Error transferring savegame"},
      {"panasonic chip", 5, 0x321B, false, "Sorry!"},
      {"macronix 1M chip", 6, 0xC209, false, "Sorry!"},
      {"damaged transfer", 4, 0, true, "Error transferring savegame"},
  };
  for (const Case& c : cases) {
    insert(c.type, "GAME", 1, c.chip);
    if (c.badCrc) arm({FaultKind::BadCrc, Direction::ToPc, 0});
    const Outcome r = run({"cart", "save", "backup", "s"});
    EXPECT_EQ(r.status, kExitFailure) << c.name;
    EXPECT_EQ(r.out, "") << c.name;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << ": " << r.err;
    EXPECT_FALSE(std::filesystem::exists(saves() / "GAME" / "s.qbk")) << c.name;
  }
}

// The header's type 4 and id 0x4D46 match the inserted game. Without --yes the restore stops at
// the question with status 1 and leaves the memory untouched. With --yes the file's 8192 bytes
// replace the memory.
TEST_F(CartSaveCli, RestoreWritesTheSaveBackAfterTheQuestion) {
  insert(4);
  const auto data = patternData(8192, 0xA5);
  writeFile(saves() / "G" / "s.qbk",
            saves::testing::saveFileBytes(saves::testing::headerFor(4, 0x4D46, "METROID FUSN", 8192), data));
  const auto before = cartridgeSave();
  const Outcome asked = run({"cart", "save", "restore", (saves() / "G" / "s.qbk").string()});
  EXPECT_EQ(asked.status, kExitFailure);
  EXPECT_NE(asked.err.find("Copy Savegame: Are you sure?"), std::string::npos) << asked.err;
  EXPECT_EQ(cartridgeSave(), before);

  const Outcome r = run({"cart", "save", "restore", (saves() / "G" / "s.qbk").string()}, /*yes=*/true);
  EXPECT_EQ(r.status, kExitOk) << r.err;
  EXPECT_NE(r.err.find("Trasfer OK...\n"), std::string::npos) << r.err;
  EXPECT_EQ(cartridgeSave(), data);
}

// The save lambda writes a header claiming `length` bytes followed by `bytes`, so the two can
// disagree, as in the 100-byte damaged case. `connects` marks whether the refusal comes after
// contacting the cartridge (game id, 1M FLASH, CRC) or from the file alone.
TEST_F(CartSaveCli, RestoreRefusals) {
  const auto data = patternData(8192, 0x11);
  auto save = [&](const char* file, uint32_t type, uint32_t id, std::vector<uint8_t> bytes, uint32_t length = 8192) {
    writeFile(saves() / "G" / file,
              saves::testing::saveFileBytes(saves::testing::headerFor(type, id, "G", length), bytes));
    return (saves() / "G" / file).string();
  };
  struct Case {
    const char* name;
    std::string file;
    bool badCrc;
    const char* message;
    bool connects;
  } cases[] = {
      {"other game", save("other.qbk", 4, 0x9999, data), false,
       "This save game is not for the current\ngame inserted in the GBA", true},
      {"damaged file", save("cut.qbk", 4, 0x4D46, patternData(100)), false,
       "is damaged: its header gives 8192 bytes of save data, but 100 follow", false},
      {"1M FLASH", save("big.qbk", 6, 0x4D46, patternData(131072), 131072), false, "Sorry!", true},
      {"type and size disagree", save("odd.qbk", 3, 0x4D46, data), false,
       "odd.qbk\" cannot be restored: a 4K EEPROM save holds 512 bytes, but the file holds 8192", false},
      {"wrong CRC", save("crc.qbk", 4, 0x4D46, data), true, "Error transferring savegame", true},
      {"missing", (saves() / "G" / "none.qbk").string(), false, "none.qbk", false},
  };
  for (const Case& c : cases) {
    insert(4);
    const auto before = cartridgeSave();
    // An armed fault is used up (and the folder's list emptied) only by a run that connects.
    arm(c.badCrc ? sim::Fault{FaultKind::BadCrc, Direction::ToPc, 0} : sim::Fault{FaultKind::Ack1, Direction::ToPc, 0, 0x55, 1});
    const Outcome r = run({"cart", "save", "restore", c.file}, /*yes=*/true);
    EXPECT_EQ(r.status, kExitFailure) << c.name;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << ": " << r.err;
    // Every refusal, early or late, must leave the cartridge's memory exactly as it was.
    EXPECT_EQ(cartridgeSave(), before) << c.name;
    EXPECT_EQ(pendingFaults().empty(), c.connects) << c.name;
    // A refusal decided from the file alone must also never open the cable, so the device line is
    // absent.
    if (!c.connects) {
      EXPECT_EQ(r.err.find("USB Device found"), std::string::npos) << c.name;
    }
  }
}

// Missing arguments, an unknown subcommand, an extra argument and a --comment with no text all end
// with the usage status and print nothing on standard output.
TEST_F(CartSaveCli, UsageErrorsExitWithTwo) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"cart", "save"}, {"cart", "save", "erase"}, {"cart", "save", "info", "extra"},
           {"cart", "save", "backup"}, {"cart", "save", "backup", "n", "--comment"}, {"cart", "save", "restore"}}) {
    const Outcome r = run(args);
    EXPECT_EQ(r.status, kExitUsage) << args.back();
    EXPECT_EQ(r.out, "");
  }
}

// Raw saves brought from emulators.
TEST_F(CartSaveCli, ImportBuildsASaveForTheInsertedGameFromARawFile) {
  // A rawSize 16 larger than `kept` carries a trailing clock record that is dropped. A rawSize
  // smaller than the memory is padded with 0xFF up to the type's size. For example, type 4 with
  // 8208 raw bytes keeps 8192, and type 6 with 65536 keeps them all and adds 65536 bytes of 0xFF.
  struct Case {
    uint8_t type;
    size_t rawSize;
    size_t kept;
  } cases[] = {
      {1, 65536, 65536}, {2, 32768, 32768}, {3, 512, 512},        {4, 512, 512},
      {4, 8192 + 16, 8192}, {5, 65536, 65536}, {6, 131072 + 16, 131072}, {6, 65536, 65536},
  };
  for (const Case& c : cases) {
    // Title, id and chip id in the stored header come from the inserted game, not the raw file. A
    // chip id is set only for types 5 and 6.
    insert(c.type, "GOLDEN SUN", 0x4753, c.type >= 5 ? 0x1F3D : 0);
    const auto raw = patternData(c.rawSize, 0x77);
    writeFile(root / "in.sav", raw);
    const Outcome r = run({"saves", "import", (root / "in.sav").string(), "From Emu"}, /*yes=*/true);
    ASSERT_EQ(r.status, kExitOk) << r.err;
    // The cartridge keeps no clock: a dropped clock record is said, once.
    EXPECT_EQ(r.err.find(saves::kClockFooterDropped) != std::string::npos, c.rawSize == c.kept + 16) << r.err;
    const auto path = saves() / "GOLDEN_SUN" / "From_Emu.qbk";
    EXPECT_EQ(r.out, path.string() + "\n");
    const saves::LoadedSave save = loadSave(path);
    const uint32_t size = saves::saveTypeDataSize(c.type);
    std::vector<uint8_t> expected(size, 0xFF);
    std::copy_n(raw.begin(), c.kept, expected.begin());
    EXPECT_EQ(save.data, expected) << "type " << int(c.type) << " raw " << c.rawSize;
    const saves::SaveHeader header = save.fields();
    EXPECT_EQ(header.saveType, c.type);
    EXPECT_EQ(header.gameId, 0x4753u);
    EXPECT_EQ(header.titleText(), "GOLDEN SUN");
    EXPECT_EQ(header.chipId, c.type >= 5 ? 0x1F3Du : 0u);
    const size_t checked = c.type == 6 ? 0x10000 : size;
    EXPECT_EQ(header.checksum, app::crc16(std::span<const uint8_t>(expected.data(), checked)));

    // And back out: the memory as stored.
    const Outcome e = run({"saves", "export", path.string(), (root / "out.sav").string()});
    ASSERT_EQ(e.status, kExitOk) << e.err;
    EXPECT_EQ(readFile(root / "out.sav"), expected);
  }
}

// --swap-eeprom-blocks reverses the bytes within each 8-byte block: memory byte i comes from raw
// byte (i & ~7) + 7 - (i & 7), so i = 9 takes raw byte 14. Restore writes the swapped order to the
// cartridge, and exporting with the same flag swaps it back to the raw file.
TEST_F(CartSaveCli, ImportedEepromSavesRestoreInEitherBlockOrder) {
  insert(3, "GAME", 5);
  const auto raw = patternData(512, 0x21);
  writeFile(root / "in.sav", raw);
  ASSERT_EQ(run({"saves", "import", (root / "in.sav").string(), "swapped", "--swap-eeprom-blocks"}).status, kExitOk);
  const auto path = saves() / "GAME" / "swapped.qbk";
  const Outcome r = run({"cart", "save", "restore", path.string()}, /*yes=*/true);
  ASSERT_EQ(r.status, kExitOk) << r.err;
  const auto memory = cartridgeSave();
  ASSERT_EQ(memory.size(), 512u);
  for (size_t i = 0; i < 512; ++i) ASSERT_EQ(memory[i], raw[(i & ~size_t{7}) + 7 - (i & 7)]) << i;
  const Outcome e = run({"saves", "export", path.string(), (root / "back.sav").string(), "--swap-eeprom-blocks"});
  ASSERT_EQ(e.status, kExitOk);
  EXPECT_EQ(readFile(root / "back.sav"), raw);
}

// A 4K EEPROM game holds 512 bytes, so an 8192-byte raw file is refused and no .qbk is written. A
// game with no save memory fails with the transfer message instead. A missing input file is named
// in the error.
TEST_F(CartSaveCli, ImportRefusesARawSaveLargerThanTheGamesMemory) {
  insert(3, "GAME", 5);
  writeFile(root / "big.sav", patternData(8192));
  const Outcome r = run({"saves", "import", (root / "big.sav").string(), "n"});
  EXPECT_EQ(r.status, kExitFailure);
  EXPECT_NE(r.err.find("big.sav"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("8192 bytes, more than the 512 bytes of the game's 4K EEPROM save memory"), std::string::npos)
      << r.err;
  EXPECT_FALSE(std::filesystem::exists(saves() / "GAME" / "n.qbk"));

  insert(0, "NONE", 5);
  const Outcome none = run({"saves", "import", (root / "big.sav").string(), "n"});
  EXPECT_EQ(none.status, kExitFailure);
  EXPECT_NE(none.err.find("Error transferring savegame"), std::string::npos) << none.err;

  const Outcome missing = run({"saves", "import", (root / "absent.sav").string(), "n"});
  EXPECT_EQ(missing.status, kExitFailure);
  EXPECT_NE(missing.err.find("absent.sav"), std::string::npos);
}

}  // namespace
}  // namespace tovrik::cli
