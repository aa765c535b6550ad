#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/atomic_file.h"
#include "cheats/cheat_image.h"
#include "cli/cli.h"
#include "tests/cli/cli_test_support.h"

namespace tovrik::cli {
namespace {

using cheats::CheatImage;
using cheats::CheatImageGame;
using cheats::CountWidth;
using Outcome = testing::CliOutcome;

const std::vector<CheatImageGame> kGames = {
    {"Caf\xE9", {{"Lives \x80", {{0x82001234, 0x0063}, {0x0200ABCD, 0xEF01}}}, {"Bare", {}}}},
    {"Moss Knight", {{"Master", {{0x9A3B2C1D, 0x4E5F}, {0x0E5F1234, 0x0001}, {0x12345678, 0x9ABC}}},
                     {"Moon Jump", {{0x320245C0, 0x0001}}}}},
};

// A folder of its own per test: files written by the test, a data root, export folders.
class CheatFilesCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "tovrik-cheat-files-cli-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  std::string path(const std::string& name) const { return (dir / name).string(); }
  std::string write(const std::string& name, const std::string& text) const {
    std::ofstream(dir / name, std::ios::binary) << text;
    return path(name);
  }
  std::string writeImage(const std::string& name, const std::vector<CheatImageGame>& games) const {
    std::vector<uint8_t> image;
    EXPECT_TRUE(CheatImage::build(games, CountWidth::TwoBytes, image));
    testing::writeBytes(dir / name, image);
    return path(name);
  }
  std::vector<CheatImageGame> gamesOf(const std::string& image) const {
    std::vector<uint8_t> body;
    std::vector<CheatImageGame> games;
    EXPECT_TRUE(CheatImage::unpack(testing::readBytes(image), body));
    EXPECT_TRUE(CheatImage::parse(body, CountWidth::TwoBytes, games));
    return games;
  }
  Outcome add(std::vector<std::string> words) const {
    words.insert(words.begin(), {"--data-root", path("root"), "cheats", "add"});
    return testing::runCliCapturing(words);
  }
  std::filesystem::path pcDatabase() const { return dir / "root" / "cheats" / "pccheats.fcd"; }

  std::filesystem::path dir;
};

TEST_F(CheatFilesCommand, ImportOfAnExportGivesTheSameDatabaseInEveryFormat) {
  const std::string image = writeImage("db.fcd", kGames);
  for (const std::string format : {"mgba", "libretro", "text"}) {
    const std::string out = path(format);
    std::filesystem::create_directory(out);
    const Outcome exported = testing::runCliCapturing({"cheats", "export", image, "--format", format, "--out", out});
    ASSERT_EQ(exported.status, kExitOk) << exported.err;
    EXPECT_EQ(exported.out + exported.err, "");
    std::vector<std::string> args{"cheats", "import"};
    for (const auto& entry : std::filesystem::directory_iterator(out)) args.push_back(entry.path().string());
    ASSERT_EQ(args.size(), 4u) << format;
    args.push_back(path(format + ".fcd"));
    const Outcome imported = testing::runCliCapturing(args);
    ASSERT_EQ(imported.status, kExitOk) << imported.err;
    EXPECT_EQ(imported.out + imported.err, "");
    EXPECT_EQ(gamesOf(path(format + ".fcd")), kGames) << format;
  }
}

TEST_F(CheatFilesCommand, ExportWritesAGameWithoutCheatsOnlyWhereTheFileCanHoldIt) {
  // An empty mGBA file or code list reads as no cheat file; a .cht says "cheats = 0".
  const std::string image = writeImage("db.fcd", {{"Empty", {}}, kGames[1]});
  for (const auto& [format, files] : {std::pair{"mgba", 1}, std::pair{"text", 1}, std::pair{"libretro", 2}}) {
    const std::string out = path(format);
    std::filesystem::create_directory(out);
    const Outcome r = testing::runCliCapturing({"cheats", "export", image, "--format", format, "--out", out});
    EXPECT_EQ(r.status, kExitOk) << r.err;
    EXPECT_EQ(r.err, files == 1 ? "tovrik-cli cheats export: warning: game \"Empty\" has no cheats: no file written "
                                  "for it\n"
                                : "");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out), {}), files) << format;
  }
  const Outcome r = testing::runCliCapturing(
      {"cheats", "import", path("libretro/Empty.cht"), path("libretro/Moss Knight.cht"), path("back.fcd")});
  ASSERT_EQ(r.status, kExitOk) << r.err;
  EXPECT_EQ(gamesOf(path("back.fcd")), (std::vector<CheatImageGame>{{"Empty", {}}, kGames[1]}));
}

TEST_F(CheatFilesCommand, ExportPrintsTheOneGameOfGameOnStdout) {
  const std::string image = writeImage("db.fcd", kGames);
  const Outcome r = testing::runCliCapturing({"cheats", "export", image, "--format", "mgba", "--game", "moss knight"});
  EXPECT_EQ(r.status, kExitOk) << r.err;
  EXPECT_EQ(r.out, "!disabled\n# Master\n9A3B2C1D 4E5F\n0E5F1234 0001\n12345678 9ABC\n!disabled\n# Moon Jump\n"
                   "320245C0 0001\n");
  const Outcome missing = testing::runCliCapturing({"cheats", "export", image, "--format", "text", "--game", "Nope"});
  EXPECT_EQ(missing.status, kExitFailure);
  EXPECT_NE(missing.err.find("no game \"Nope\""), std::string::npos) << missing.err;
  EXPECT_EQ(testing::runCliCapturing({"cheats", "export", image, "--format", "text"}).status, kExitUsage);
  EXPECT_EQ(testing::runCliCapturing({"cheats", "export", image, "--format", "cheatengine", "--game", "x"}).status,
            kExitUsage);
}

TEST_F(CheatFilesCommand, ExportReplacesAFileInItsFolderOnlyWithYes) {
  const std::string image = writeImage("db.fcd", kGames);
  std::filesystem::create_directory(path("out"));
  write("out/Moss Knight.cht", "mine");
  const Outcome refused = testing::runCliCapturing({"cheats", "export", image, "--format", "libretro", "--out", path("out")});
  EXPECT_EQ(refused.status, kExitFailure);
  EXPECT_NE(refused.err.find("--yes"), std::string::npos) << refused.err;
  EXPECT_EQ(testing::readBytes(path("out/Moss Knight.cht")), (std::vector<uint8_t>{'m', 'i', 'n', 'e'}));
  EXPECT_FALSE(std::filesystem::exists(path("out/Caf\xC3\xA9.cht")));  // nothing written before the refusal
  const Outcome replaced =
      testing::runCliCapturing({"--yes", "cheats", "export", image, "--format", "libretro", "--out", path("out")});
  EXPECT_EQ(replaced.status, kExitOk) << replaced.err;
  EXPECT_NE(testing::readBytes(path("out/Moss Knight.cht")).size(), 4u);
}

TEST_F(CheatFilesCommand, ImportMergesGamesOfSeveralFilesInSortedOrder) {
  const std::string a = write("zelda.txt", "Hearts\n82001234 0063\n");
  const std::string b = write("Zelda (Rev 1).cheats", "# Hearts\n82001234 0063\n# Rupees\n82001236 03E7\n");
  const std::string c = write("Alpha.cht", "cheats = 1\ncheat0_desc = \"Lives\"\ncheat0_code = \"82001238+0001\"\n");
  const Outcome r = testing::runCliCapturing({"cheats", "import", a, b, c, path("out.fcd"), "--counts", "two"});
  ASSERT_EQ(r.status, kExitOk) << r.err;
  EXPECT_EQ(r.out + r.err, "");
  EXPECT_EQ(gamesOf(path("out.fcd")),
            (std::vector<CheatImageGame>{{"Alpha", {{"Lives", {{0x82001238, 0x0001}}}}},
                                         {"zelda", {{"Hearts", {{0x82001234, 0x0063}}}, {"Rupees", {{0x82001236, 0x03E7}}}}}}));
}

TEST_F(CheatFilesCommand, ImportWarnsForLeftOutCheatsAndTakesGameOnlyWithOneFile) {
  const std::string file = write("list.txt", "Ours\n82001234 0063\n\nTheirs\n82001234 00630000\n");
  const Outcome r = testing::runCliCapturing({"cheats", "import", file, path("out.fcd"), "--game", "Moss Knight"});
  ASSERT_EQ(r.status, kExitOk) << r.err;
  EXPECT_EQ(r.err, "tovrik-cli cheats import: warning: " + file +
                       ":5: cheat \"Theirs\" left out: a code of another shape (not XXXXXXXX YYYY): another "
                       "device's code \"82001234 00630000\"\n");
  EXPECT_EQ(gamesOf(path("out.fcd")),
            (std::vector<CheatImageGame>{{"Moss Knight", {{"Ours", {{0x82001234, 0x0063}}}}}}));
  EXPECT_EQ(testing::runCliCapturing({"cheats", "import", file, file, path("x.fcd"), "--game", "G"}).status, kExitUsage);
}

TEST_F(CheatFilesCommand, AddTwiceLeavesThePcDatabaseByteForByte) {
  const std::string cht = write("Moss Knight (USA).cht", "cheats = 2\ncheat0_desc = \"Infinite Lives\"\n"
                                                         "cheat0_code = \"82001234 0063\"\ncheat1_desc = \"Moon Jump\"\n"
                                                         "cheat1_code = \"320245C0+0001\"\n");
  const std::string other = writeImage("other.fcd", {{"Alpha", {{"Lives", {{0x02000000, 0x0001}}}}}});
  // Names longer than the image keeps must compare equal to their stored, cut copies.
  const std::string json = write("long.json", R"({"games":[{"name":"A Game Whose Name Runs Past Its Limit",)"
                                              R"("cheats":[{"name":"A Cheat Name That Is Longer Than Kept"}]}]})");
  const Outcome first = add({cht, other, json});
  ASSERT_EQ(first.status, kExitOk) << first.err;
  EXPECT_EQ(first.out, "Moss Knight: 2 cheats added\nAlpha: 1 cheat added\nA Game Whose Name Runs Past I: 1 cheat added\n");
  const std::vector<uint8_t> once = testing::readBytes(pcDatabase());
  EXPECT_EQ(gamesOf(pcDatabase().string()),
            (std::vector<CheatImageGame>{{"A Game Whose Name Runs Past I", {{"A Cheat Name That Is Longer ", {}}}},
                                         {"Alpha", {{"Lives", {{0x02000000, 0x0001}}}}},
                                         {"Moss Knight",
                                          {{"Infinite Lives", {{0x82001234, 0x0063}}}, {"Moon Jump", {{0x320245C0, 0x0001}}}}}}));
  const Outcome second = add({cht, other, json});
  ASSERT_EQ(second.status, kExitOk) << second.err;
  EXPECT_EQ(second.out, "Moss Knight: 0 cheats added\nAlpha: 0 cheats added\nA Game Whose Name Runs Past I: 0 cheats added\n");
  EXPECT_EQ(testing::readBytes(pcDatabase()), once);
}

TEST_F(CheatFilesCommand, AddWritesNothingWhenNoFileGivesACheatOfOurs) {
  const std::string theirs = write("Theirs.cheats", "!GSAv1\n# Codes\n82001234 00630000\n");
  write("other.json", R"({"games":[{"name":"G","cheats":[{"name":"C","codes":["020000000001"]}]}]})");
  const Outcome r = add({theirs});
  EXPECT_EQ(r.status, kExitFailure);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("left out"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("no cheat to add"), std::string::npos) << r.err;
  EXPECT_FALSE(std::filesystem::exists(pcDatabase()));
  EXPECT_EQ(add({path("other.json"), "--game", "G"}).status, kExitUsage);
  write("binary.bin", std::string("\x01\x00\x02", 3));
  EXPECT_EQ(add({path("binary.bin")}).status, kExitFailure);
  EXPECT_FALSE(std::filesystem::exists(pcDatabase()));
}

TEST_F(CheatFilesCommand, AddLeavesADamagedPcDatabaseAlone) {
  std::filesystem::create_directories(pcDatabase().parent_path());
  write("root/cheats/pccheats.fcd", "not an image");
  const Outcome r = add({write("G.txt", "Lives\n82001234 0063\n")});
  EXPECT_EQ(r.status, kExitFailure);
  EXPECT_NE(r.err.find("damaged"), std::string::npos) << r.err;
  EXPECT_EQ(testing::readBytes(pcDatabase()).size(), std::string("not an image").size());
}

}  // namespace
}  // namespace tovrik::cli
