// The copies kept before a change that cannot be taken back (the save a restore replaces, the
// firmware an update replaces), and the checks that come before any question or transfer,
// against the virtual cartridge.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cheats/cheat_image.h"
#include "cli/cli.h"
#include "platform/qt/qsettings_store.h"
#include "saves/save_test_helpers.h"
#include "sim/cartridge_state.h"
#include "tests/cli/cli_test_support.h"

namespace tovrik::cli {
namespace {

namespace fs = std::filesystem;
using Outcome = testing::CliOutcome;
using saves::testing::headerFor;
using saves::testing::patternData;
using saves::testing::saveFileBytes;

// The inserted game. Its saves are looked for in the METROID_FUSN group, the folder the restore is
// expected to keep copies in for this title.
constexpr char kTitle[] = "METROID FUSN";
constexpr uint16_t kGameId = 0x4D46;

// Each run points the tool at this test's settings file, data root and virtual cartridge folder.
// insert and state write and read that folder directly, so a test can set up a cartridge, run
// commands, then check what the cartridge holds.
class SaveSafety : public saves::testing::TempDataRoot {
 protected:
  fs::path cartridge() const { return root / "cart"; }
  fs::path settingsFile() const { return root / "settings.conf"; }

  // With yes set, --yes goes among the global options ahead of the command words, so confirmation
  // questions are answered.
  Outcome run(std::vector<std::string> words, bool yes = false) {
    std::vector<std::string> args{"--settings", settingsFile().string(), "--data-root", root.string(),
                                  "--virtual-cartridge", cartridge().string()};
    if (yes) args.push_back("--yes");
    args.insert(args.end(), words.begin(), words.end());
    return testing::runCliCapturing(args);
  }
  sim::CartridgeState state() {
    sim::CartridgeState now;
    std::string error;
    // A folder that cannot be read fails the current test, but a default-constructed state is
    // still returned.
    EXPECT_TRUE(sim::loadCartridgeFolder(cartridge(), now, error)) << error;
    return now;
  }
  void insert(uint8_t type, std::vector<uint8_t> data, uint16_t chip = 0) {
    // Each call starts from the default cartridge, so any earlier game and save are replaced; chip
    // defaults to 0.
    sim::CartridgeState next = sim::CartridgeState::makeDefault();
    next.game = {kTitle, kGameId, type, chip, std::move(data)};
    fs::create_directories(cartridge());
    std::string error;
    ASSERT_TRUE(sim::storeCartridgeFolder(cartridge(), next, error)) << error;
  }
  // The saves kept before restores, in the game's group.
  std::vector<fs::path> keptSaves() const {
    std::vector<fs::path> kept;
    // The error_code overload yields an empty list when the group folder does not exist, instead
    // of throwing.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(saves() / "METROID_FUSN", ec)) {
      if (entry.path().filename().string().starts_with("before_restore_")) kept.push_back(entry.path());
    }
    return kept;
  }
  fs::path putSave(const std::string& file, const std::vector<uint8_t>& data, uint32_t type = 4) {
    const fs::path path = saves() / "METROID_FUSN" / file;
    // The header's size field is taken from the data length itself, so a size that does not fit
    // the type can be written, as the odd.qbk case does.
    writeFile(path, saveFileBytes(headerFor(type, kGameId, kTitle, uint32_t(data.size())), data));
    return path;
  }
};

TEST_F(SaveSafety, ARestoreKeepsTheSaveItReplacesByteForByte) {
  struct Case {
    const char* setting;  // "BackupBeforeRestore"; null: not set
    bool kept;
  } cases[] = {{nullptr, true}, {"1", true}, {"0", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting ? c.setting : "not set");
    if (c.setting) platform::QSettingsStore(settingsFile()).put("BackupBeforeRestore", c.setting);
    const auto old = patternData(8192, 0x31);
    const auto restored = patternData(8192, 0x77);
    insert(4, old);
    const fs::path file = putSave("new.qbk", restored);
    const Outcome r = run({"cart", "save", "restore", file.string()}, /*yes=*/true);
    ASSERT_EQ(r.status, kExitOk) << r.err;
    EXPECT_EQ(state().game.saveData, restored);
    const auto kept = keptSaves();
    ASSERT_EQ(kept.size(), c.kept ? 1u : 0u);
    if (!c.kept) {
      EXPECT_EQ(r.err.find("is kept as"), std::string::npos) << r.err;
      continue;
    }
    // The kept copy is a complete save file, header plus all 8192 bytes, and it loads back with
    // the old data and the game's identifier.
    EXPECT_EQ(readFile(kept[0]).size(), saves::kHeaderSize + 8192);
    saves::LoadedSave save;
    ASSERT_TRUE(saves::SaveFile::load(kept[0], save));
    EXPECT_EQ(save.data, old);
    EXPECT_EQ(save.fields().gameId, kGameId);
    EXPECT_NE(r.err.find("cart save restore: the save that was on the cartridge is kept as " + kept[0].string() + "\n"),
              std::string::npos)
        << r.err;
    // And it restores: the kept save puts the old one back.
    ASSERT_EQ(run({"cart", "save", "restore", kept[0].string()}, true).status, kExitOk);
    EXPECT_EQ(state().game.saveData, old);
    // This clears new.qbk and any copy the second restore kept, so the next case counts kept saves
    // from zero.
    fs::remove_all(saves());
  }
}

// Save information queries refused before the restore: nothing is kept, so nothing is written
// (a game of identifier 0 looks like the "no save" of a refused query; the copy step asks again).
TEST_F(SaveSafety, ARefusedSaveInformationQueryStopsTheRestore) {
  const struct {
    uint16_t gameId;
    const char* says;
  } cases[] = {
      {kGameId, "This save game is not for the current\ngame inserted in the GBA"},
      {0, "could not be kept in the save library, so nothing was restored"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.gameId);
    sim::CartridgeState next = sim::CartridgeState::makeDefault();
    next.game = {kTitle, c.gameId, 4, 0, patternData(8192, 0x31)};
    fs::create_directories(cartridge());
    std::string error;
    ASSERT_TRUE(sim::storeCartridgeFolder(cartridge(), next, error)) << error;
    const fs::path file = saves() / "METROID_FUSN" / "new.qbk";
    writeFile(file, saveFileBytes(headerFor(4, c.gameId, kTitle, 8192), patternData(8192, 0x77)));
    // The fault waits in the cartridge folder for the next command, the restore. Two refusals
    // cover the first query and the copy step's second one.
    ASSERT_EQ(run({"sim", "fault", "refuse", "--count", "2"}).status, kExitOk);
    const Outcome r = run({"cart", "save", "restore", file.string()}, true);
    // Each case fails with its own message, leaving the old save on the cartridge and no kept
    // copy.
    EXPECT_EQ(r.status, kExitFailure) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(state().game.saveData, patternData(8192, 0x31));
    EXPECT_TRUE(keptSaves().empty());
  }
}

TEST_F(SaveSafety, ASaveThatCannotBeKeptIsNotReplaced) {
  // A flash chip whose saves the cartridge cannot back up.
  insert(5, patternData(65536, 0x31), 0x321B);
  // The file matches the inserted save's type 5 and its 65536 bytes, so the refusal comes from
  // keeping the old save.
  const fs::path file = putSave("new.qbk", patternData(65536, 0x77), 5);
  const Outcome r = run({"cart", "save", "restore", file.string()}, true);
  EXPECT_EQ(r.status, kExitFailure);
  // The cartridge's own refusal is passed on, followed by the tool's reason for stopping.
  EXPECT_NE(r.err.find("Sorry!: Backup of this type of savegame is not currently supported"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("could not be kept in the save library, so nothing was restored"), std::string::npos) << r.err;
  EXPECT_EQ(state().game.saveData, patternData(65536, 0x31));
  EXPECT_TRUE(keptSaves().empty());
}

// None of these runs passes --yes, so reaching the question would print it. The question's
// absence, and the missing "USB Device found", show that each file is rejected before either.
TEST_F(SaveSafety, TheFileIsCheckedBeforeTheQuestionAndThePort) {
  insert(4, patternData(8192, 0x31));
  writeFile(root / "raw.sav", patternData(8192, 5));
  // 512 + 16 bytes, which the expected message still names as the size of a 4K EEPROM save.
  writeFile(root / "clocked.sav", patternData(512 + 16, 5));
  writeFile(root / "short.qbk", patternData(700, 5));
  struct Case {
    std::string file;
    std::string message;
  } cases[] = {
      {(root / "raw.sav").string(),
       "is not a save file but a raw save of 8192 bytes (the size of a 64K EEPROM save); use saves import"},
      {(root / "clocked.sav").string(), "a raw save of 528 bytes (the size of a 4K EEPROM save)"},
      {(root / "short.qbk").string(), "is not a save file: 700 bytes, shorter than the 1072-byte save header"},
      // Whole, but not the size of its type.
      {putSave("odd.qbk", patternData(100)).string(), "a 64K EEPROM save holds 8192 bytes, but the file holds 100"},
  };
  for (const Case& c : cases) {
    const Outcome r = run({"cart", "save", "restore", c.file});
    EXPECT_EQ(r.status, kExitFailure) << c.file;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Are you sure?"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("USB Device found"), std::string::npos) << "the port stays shut: " << r.err;
  }
  // The cartridge's save is untouched after all four refusals.
  EXPECT_EQ(state().game.saveData, patternData(8192, 0x31));
}

// Without --yes, an existing name stops the backup before any exchange with the cartridge (no
// "Game::" output) and leaves the stored file as it was. With --yes the question is printed once,
// ahead of the exchange, and the file then holds the new save.
TEST_F(SaveSafety, AnExistingBackupNameIsAskedAboutBeforeTheTransfer) {
  insert(4, patternData(8192, 0x31));
  ASSERT_EQ(run({"cart", "save", "backup", "mine"}).status, kExitOk);
  const auto stored = readFile(saves() / "METROID_FUSN" / "mine.qbk");
  const Outcome kept = run({"cart", "save", "backup", "mine"});
  EXPECT_EQ(kept.status, kExitFailure);
  EXPECT_NE(kept.err.find("A save with this name already exists"), std::string::npos) << kept.err;
  EXPECT_EQ(kept.err.find("Game::"), std::string::npos) << "no backup exchange: " << kept.err;
  EXPECT_EQ(readFile(saves() / "METROID_FUSN" / "mine.qbk"), stored);

  // New save data (0x32), so the replaced file can be told apart from the first backup.
  insert(4, patternData(8192, 0x32));
  const Outcome replaced = run({"cart", "save", "backup", "mine"}, true);
  ASSERT_EQ(replaced.status, kExitOk) << replaced.err;
  const size_t question = replaced.err.find("A save with this name already exists");
  ASSERT_NE(question, std::string::npos);
  EXPECT_LT(question, replaced.err.find("Game::")) << "asked first";
  EXPECT_EQ(replaced.err.find("A save with this name already exists", question + 1), std::string::npos) << "once";
  saves::LoadedSave save;
  ASSERT_TRUE(saves::SaveFile::load(saves() / "METROID_FUSN" / "mine.qbk", save));
  EXPECT_EQ(save.data, patternData(8192, 0x32));
}

TEST_F(SaveSafety, AFirmwareUpdateKeepsTheFirmwareItReplaces) {
  insert(4, patternData(8192, 1));
  const std::vector<uint8_t> old = state().flash;
  // The cartridge's own firmware with a higher first version field and a mark.
  std::vector<uint8_t> image = old;
  // The index is the info block's place within the flash image (its address less the ROM base)
  // plus 0x4E.
  image[sim::kDefaultInfoBlock - sim::kRomBase + 0x4E] = 2;
  // A mark at 0x1000 shows afterwards whether the new or the old image is on the cartridge.
  image[0x1000] = 0xA5;
  writeFile(root / "new.bin", image);
  const Outcome r = run({"cart", "firmware", (root / "new.bin").string()});
  ASSERT_EQ(r.status, kExitOk) << r.err;
  EXPECT_EQ(state().flash[0x1000], 0xA5);
  std::vector<fs::path> kept;
  // The copy is expected as the only file in the data root's firmware folder.
  for (const auto& entry : fs::directory_iterator(root / "firmware")) kept.push_back(entry.path());
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(readFile(kept[0]), old);
  EXPECT_TRUE(kept[0].filename().string().starts_with("firmware-")) << kept[0];
  EXPECT_NE(r.err.find("cart firmware: the cartridge's firmware before the update is kept as " + kept[0].string()),
            std::string::npos)
      << r.err;
  // Forced back once the cartridge has started again (its buffers free), the kept image restores
  // the old firmware (and keeps the new one in turn).
  sim::CartridgeState restarted = state();
  restarted.allocations.clear();
  std::string error;
  // Stored back, so the next command starts from the freed cartridge.
  ASSERT_TRUE(sim::storeCartridgeFolder(cartridge(), restarted, error)) << error;
  // The kept image carries the lower version field, and --force is passed with it.
  const Outcome back = run({"cart", "firmware", kept[0].string(), "--force"});
  ASSERT_EQ(back.status, kExitOk) << back.err;
  EXPECT_EQ(state().flash[0x1000], old[0x1000]);
}

// --chip adds a fourth line for flash chips: known chips by name, one with a note that its saves
// cannot be backed up, an unknown identifier as such, and nothing for the EEPROM case with chip 0.
// No save is stored and no "Sorry!" appears.
TEST_F(SaveSafety, InfoWithChipNamesTheFlashChip) {
  struct Case {
    uint8_t type;
    uint16_t chip;
    const char* fourth;  // null: three lines only
  } cases[] = {
      {5, 0xBFD4, "flash chip 0xBFD4 (SST 39VF512)\n"},
      {6, 0xC209, "flash chip 0xC209 (MACRONIX MX29L010TC: its saves cannot be backed up)\n"},
      {5, 0x1234, "flash chip 0x1234 (not a chip the cartridge names)\n"},
      {4, 0, nullptr},
  };
  for (const Case& c : cases) {
    // insert replaces the whole cartridge in each round, with data of the size the type holds.
    insert(c.type, patternData(saves::saveTypeDataSize(c.type), 1), c.chip);
    const Outcome r = run({"cart", "save", "info", "--chip"});
    ASSERT_EQ(r.status, kExitOk) << r.err;
    const std::string three = "type " + std::to_string(c.type) + " (" + std::string(saves::saveTypeMemory(c.type)) +
                              ")\ntitle METROID FUSN\nidentifier 0x4D46\n";
    EXPECT_EQ(r.out, three + (c.fourth ? c.fourth : ""));
    EXPECT_EQ(r.err.find("Sorry!"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(saves() / "METROID_FUSN")) << "nothing stored";
  }
}

}  // namespace
}  // namespace tovrik::cli
