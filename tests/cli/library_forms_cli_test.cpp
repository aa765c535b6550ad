// The save library as saves list names it (GROUP/NAME, --paths), what saves import makes of an
// emulator's files and refuses, and the names cheats import cuts.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/cli.h"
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

// Every run points settings, data root and virtual cartridge into the temp root, so no user files
// are read; passing yes adds --yes, as the restore test does.
class LibraryForms : public saves::testing::TempDataRoot {
 protected:
  Outcome run(std::vector<std::string> words, bool yes = false) {
    std::vector<std::string> args{"--settings", (root / "settings.conf").string(), "--data-root", root.string(),
                                  "--virtual-cartridge", (root / "cart").string()};
    if (yes) args.push_back("--yes");
    args.insert(args.end(), words.begin(), words.end());
    return testing::runCliCapturing(args);
  }
  // Writes GROUP/FILE as a save file: a header from headerFor for the type, then patternData of
  // the type's data size from seed. Different seeds give different bytes, which tells files apart
  // when their exports are compared.
  void putSave(const std::string& group, const std::string& file, uint32_t type, uint8_t seed) {
    const uint32_t size = saves::saveTypeDataSize(type);
    writeFile(saves() / group / file, saveFileBytes(headerFor(type, 0x4B56, group, size), patternData(size, seed)));
  }
  // Stores a default cartridge state in root/cart, the folder every run names with
  // --virtual-cartridge. The game gets the given save type and data from seed 9.
  void insert(uint8_t type) {
    sim::CartridgeState state = sim::CartridgeState::makeDefault();
    state.game.saveType = type;
    state.game.saveData = patternData(saves::saveTypeDataSize(type), 9);
    fs::create_directories(root / "cart");
    std::string error;
    ASSERT_TRUE(sim::storeCartridgeFolder(root / "cart", state, error)) << error;
  }
};

TEST_F(LibraryForms, ListWithPathsNamesEachFileAndGroupSlashNameFindsIt) {
  putSave("ZELDA", "b.qbk", 3, 1);
  putSave("ZELDA", "Odd Name.QBK", 4, 2);
  // Each row is group, name without extension, type, size and full path, tab-separated. Rows come
  // in byte order of names: 'O' (0x4F) sorts before 'b' (0x62). Type 4 gives 8192 bytes and type 3
  // gives 512.
  const Outcome listed = run({"saves", "list", "--paths"});
  ASSERT_EQ(listed.status, kExitOk) << listed.err;
  EXPECT_EQ(listed.out, "ZELDA\tOdd Name\t64K EEPROM\t8192\t" + (saves() / "ZELDA" / "Odd Name.QBK").string() +
                            "\nZELDA\tb\t4K EEPROM\t512\t" + (saves() / "ZELDA" / "b.qbk").string() + "\n");
  // GROUP/NAME as listed, and the path, export the same bytes.
  for (const std::string& given : {std::string("ZELDA/Odd Name"), (saves() / "ZELDA" / "Odd Name.QBK").string()}) {
    // Removed first so output from the previous round cannot pass the byte check.
    fs::remove(root / "out.sav");
    const Outcome r = run({"saves", "export", given, (root / "out.sav").string()});
    ASSERT_EQ(r.status, kExitOk) << given << ": " << r.err;
    // Seed 2 is the data putSave gave Odd Name.QBK, so a match proves both forms found that file.
    EXPECT_EQ(readFile(root / "out.sav"), patternData(8192, 2)) << given;
  }
  // A name that two files share is not guessed at.
  putSave("ZELDA", "b.QBK", 3, 3);
  const Outcome both = run({"saves", "export", "ZELDA/b", (root / "out.sav").string()});
  EXPECT_EQ(both.status, kExitFailure);
  EXPECT_NE(both.err.find("ZELDA/b names 2 saves (b.QBK, b.qbk)"), std::string::npos) << both.err;
  // A name with no file behind it also fails, and the message names what was asked for.
  const Outcome none = run({"saves", "export", "ZELDA/none", (root / "out.sav").string()});
  EXPECT_EQ(none.status, kExitFailure);
  EXPECT_NE(none.err.find("ZELDA/none"), std::string::npos) << none.err;
}

// The .qbk under VIRTUAL_GAME, with data from seed 0x66, is restored with --yes by its GROUP/NAME
// form. Reloading the cartridge folder shows that data in the game's save.
TEST_F(LibraryForms, RestoreTakesGroupSlashName) {
  insert(4);
  writeFile(saves() / "VIRTUAL_GAME" / "Cup.qbk",
            saveFileBytes(headerFor(4, 0x4B56, "VIRTUAL GAME", 8192), patternData(8192, 0x66)));
  const Outcome r = run({"cart", "save", "restore", "VIRTUAL_GAME/Cup"}, true);
  ASSERT_EQ(r.status, kExitOk) << r.err;
  sim::CartridgeState state;
  std::string error;
  ASSERT_TRUE(sim::loadCartridgeFolder(root / "cart", state, error)) << error;
  EXPECT_EQ(state.game.saveData, patternData(8192, 0x66));
}

// Emulators write one size for every save of a kind: the game's size comes first, the rest is
// empty. Such a file is taken, saying so; anything else larger is refused.
TEST_F(LibraryForms, ImportTakesAFileOneSaveSizeTooLargeWhenItsTailIsEmpty) {
  // Four cases. A 4K EEPROM game (512 bytes) given 8192 bytes whose last 7680 bytes are all 0xFF,
  // or all 0x00, is taken. A 64K EEPROM game (8192 bytes) given only 512 bytes is taken. 8192
  // bytes with data past 512 is refused.
  struct Case {
    uint8_t type;
    size_t size;
    int tail;  // the bytes past the game's size: 0xFF, 0x00, or -1 for data
    int status;
    const char* err;
  } cases[] = {
      {3, 8192, 0xFF, kExitOk,
       "in.sav: the raw save holds 8192 bytes, one save size more than the 512 bytes of the game's 4K EEPROM "
       "save memory; its last 7680 bytes are all 0xFF and were left out\n"},
      {3, 8192, 0x00, kExitOk, "its last 7680 bytes are all 0x00 and were left out\n"},
      {4, 512, -1, kExitOk, "in.sav: the raw save holds 512 bytes, fewer than the 8192 bytes"},
      {3, 8192, -1, kExitFailure, "8192 bytes, more than the 512 bytes of the game's 4K EEPROM save memory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " bytes for type " + std::to_string(c.type));
    // Reinserted per case so the game's save type matches c.type.
    insert(c.type);
    const size_t kept = saves::saveTypeDataSize(c.type);
    std::vector<uint8_t> raw = patternData(c.size, 0x21);
    // Only bytes past the game's size are overwritten. For the 512-byte case kept is 8192, past
    // the end of raw, but tail is -1 there so the fill never runs.
    if (c.tail >= 0) std::fill(raw.begin() + long(kept), raw.end(), uint8_t(c.tail));
    writeFile(root / "in.sav", raw);
    // Clears the library so Emu.qbk from an earlier case cannot already exist.
    fs::remove_all(saves());
    const Outcome r = run({"saves", "import", (root / "in.sav").string(), "Emu"});
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    // A refused import must leave no save file behind.
    if (c.status != kExitOk) {
      EXPECT_FALSE(fs::exists(saves() / "VIRTUAL_GAME" / "Emu.qbk"));
      continue;
    }
    // An accepted file that did not fit exactly is reported as a warning naming the input path.
    EXPECT_NE(r.err.find("tovrik-cli saves import: warning: " + (root / "in.sav").string() + ": "), std::string::npos);
    saves::LoadedSave save;
    ASSERT_TRUE(saves::SaveFile::load(saves() / "VIRTUAL_GAME" / "Emu.qbk", save));
    // Expected data: the game's size filled with 0xFF, then the first min(kept, raw.size()) raw
    // bytes copied in. For 8192 into 512 only the first 512 bytes survive; for 512 into 8192 bytes
    // 512 onward stay 0xFF.
    std::vector<uint8_t> expected(kept, 0xFF);
    std::copy_n(raw.begin(), std::min(kept, raw.size()), expected.begin());
    EXPECT_EQ(save.data, expected);
  }
}

TEST_F(LibraryForms, ImportRefusesASaveFileUnsentAndAnExistingNameIsAskedAboutFirst) {
  insert(4);
  // A whole save file, header included, given where a raw save is expected.
  writeFile(root / "whole.qbk", saveFileBytes(headerFor(4, 0x4B56, "VIRTUAL GAME", 8192), patternData(8192, 1)));
  const Outcome refused = run({"saves", "import", (root / "whole.qbk").string(), "Emu"});
  EXPECT_EQ(refused.status, kExitFailure);
  EXPECT_NE(refused.err.find("whole.qbk is not a raw save but a save file (.qbk): restore it with cart save restore"),
            std::string::npos)
      << refused.err;
  // No device line appears, so the refusal comes before the cartridge is touched.
  EXPECT_EQ(refused.err.find("USB Device found"), std::string::npos) << refused.err;

  writeFile(root / "in.sav", patternData(8192, 4));
  // The first import under the name Emu succeeds. The second must fail with the existing-name
  // message.
  ASSERT_EQ(run({"saves", "import", (root / "in.sav").string(), "Emu"}).status, kExitOk);
  const Outcome kept = run({"saves", "import", (root / "in.sav").string(), "Emu"});
  EXPECT_EQ(kept.status, kExitFailure);
  EXPECT_NE(kept.err.find("A save with this name already exists"), std::string::npos) << kept.err;
  EXPECT_EQ(kept.err.find("Game::"), std::string::npos) << "asked before the backup exchange: " << kept.err;
}

// A 35-byte game name and a 31-byte cheat name exceed the 29 and 28 bytes the warnings cut them
// to. Short and Fine fit and give no warning, so stderr holds exactly two lines, in database
// order.
TEST_F(LibraryForms, CheatsImportNamesEveryNameItCuts) {
  const std::string game(35, 'G');
  const std::string cheat = "Infinite lives and every weapon";  // 31 bytes
  writeFile(root / "db.json",
            [&] {
              const std::string json = R"({"games":[{"name":")" + game + R"(","cheats":[{"name":")" + cheat +
                                       R"(","codes":[]},{"name":"Short","codes":[]}]},{"name":"Fine"}]})";
              return std::vector<uint8_t>(json.begin(), json.end());
            }());
  const Outcome r = run({"cheats", "import", (root / "db.json").string(), (root / "out.fcd").string()});
  ASSERT_EQ(r.status, kExitOk) << r.err;
  const std::string prefix = "tovrik-cli cheats import: warning: " + (root / "db.json").string() + ": ";
  EXPECT_EQ(r.err, prefix + "game \"" + game + "\": the name is cut to 29 bytes, \"" + game.substr(0, 29) + "\"\n" +
                       prefix + "cheat \"" + cheat + "\" of game \"" + game + "\": the name is cut to 28 bytes, \"" +
                       cheat.substr(0, 28) + "\"\n");
  // Exporting the written file shows the game under its cut name.
  const Outcome back = run({"cheats", "export", (root / "out.fcd").string()});
  EXPECT_NE(back.out.find("\"" + game.substr(0, 29) + "\""), std::string::npos) << back.out;
}

}  // namespace
}  // namespace tovrik::cli
