// What becomes of a file the program is given to open: its kind, and the cheats of cheat files
// merged into the PC database.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "cheats/cheat_database.h"
#include "cheats/cheat_image.h"
#include "fakes/fake_ui.h"
#include "window/opened_files.h"

namespace tovrik::window {
namespace {

// Gives each test its own empty temporary folder and writes the files the tests open into it.
class OpenedFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the XXXXXX in place, so pattern holds the created folder's name once the
    // call succeeds.
    std::string pattern = (std::filesystem::temp_directory_path() / "opened-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(folder); }

  std::filesystem::path write(const std::string& name, const std::string& bytes) {
    // The stream is a temporary, so it is flushed and closed before the path is returned and read.
    std::ofstream(folder / name, std::ios::binary) << bytes;
    return folder / name;
  }
  std::filesystem::path image(const std::string& name, const std::vector<cheats::CheatImageGame>& games) {
    std::vector<uint8_t> bytes;
    // EXPECT rather than ASSERT, since gtest's fatal assertions only work in functions returning
    // void.
    EXPECT_TRUE(cheats::CheatImage::build(games, cheats::CountWidth::TwoBytes, bytes));
    return write(name, std::string(bytes.begin(), bytes.end()));
  }

  std::filesystem::path folder;
};

TEST_F(OpenedFiles, AFileIsASaveByItsMagicOrItsNameAndOtherwiseGoesByItsExtension) {
  const struct {
    std::string name;
    std::string bytes;
    OpenedFileKind kind;
  } cases[] = {
      {"Golden Sun.qbk", "", OpenedFileKind::Save},
      {"OLD.QBK", "x", OpenedFileKind::Save},
      {"backup.bin", "ADVSAVEG and the rest", OpenedFileKind::Save},
      {"pccheats.fcd", "", OpenedFileKind::Cheats},
      {"WEB.FCD", "ADVSAVE", OpenedFileKind::Cheats},
      {"game.mb", "", OpenedFileKind::Multiboot},
      {"anything.gba", "", OpenedFileKind::Multiboot},
  };
  // Extensions match in either letter case. A file that starts with the full save magic is a save
  // whatever its name, while seven of those bytes in a .fcd leave it a cheat file.
  for (const auto& c : cases) EXPECT_EQ(kindOfOpenedFile(write(c.name, c.bytes)), c.kind) << c.name;
  // A file that does not exist still gets a kind from its extension alone.
  EXPECT_EQ(kindOfOpenedFile(folder / "missing.fcd"), OpenedFileKind::Cheats);
}

TEST_F(OpenedFiles, CheatFilesJoinThePcDatabaseByGameAndWhatIsNoCheatFileIsNamed) {
  testing::FakeUi ui;
  cheats::CheatDatabase pc(ui);
  pc.loadRecords({{"Alpha Quest", {{"Infinite Lives", {{0x02001234, 0x0063}}}}}}, true);
  const auto first = image("one.fcd", {{"Alpha Quest", {{"Max Gold", {{0x02005555, 0x0099}}}}},
                                       {"Beta Run", {{"Jump", {{0x02000001, 0x0001}}}}}});
  const auto broken = write("broken.fcd", "not an image");
  std::vector<std::string> refused;
  // The broken file is refused and named in refused, yet the call still returns true because the
  // other file's cheats were added.
  EXPECT_TRUE(addCheatFilesToPcDatabase(pc, {first, broken}, ui, refused));
  EXPECT_EQ(refused, std::vector<std::string>{broken.string()});
  // Alpha Quest already existed, so its new cheat joins it instead of making a second game.
  const auto games = pc.toRecords();
  ASSERT_EQ(games.size(), 2u);
  EXPECT_EQ(games[0].name, "Alpha Quest");
  std::vector<std::string> alphaCheats;
  for (const auto& cheat : games[0].cheats) alphaCheats.push_back(cheat.name);
  // Sorted because the test does not fix the order of cheats inside a merged game.
  std::sort(alphaCheats.begin(), alphaCheats.end());
  EXPECT_EQ(alphaCheats, (std::vector<std::string>{"Infinite Lives", "Max Gold"}));
  EXPECT_EQ(games[1].name, "Beta Run");

  refused.clear();
  cheats::CheatDatabase untouched(ui);
  // With nothing usable the call returns false and every path lands in refused.
  EXPECT_FALSE(addCheatFilesToPcDatabase(untouched, {broken, folder / "missing.fcd"}, ui, refused));
  EXPECT_EQ(refused.size(), 2u);
}

}  // namespace
}  // namespace tovrik::window
