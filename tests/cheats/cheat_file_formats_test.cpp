/*
 * Tests the cheat text files: readCheatFile tells the format from the content alone and turns a
 * file into one CheatImageGame, adding notes for cheats left out and names changed.
 * writeCheatFile, cheatFileName and cheatFileExtension write files in three formats and name them.
 * gameNameOfFile derives a game name from a file name, and mergeGame and sortGames combine games
 * met more than once. The fixture makes a fresh temporary folder per test and removes it
 * afterwards, and all notes gather in one CheatFileNotes that tests reset or compare whole.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cheat_list_helpers.h"
#include "cheats/cheat_file_formats.h"

namespace tovrik::cheats {
namespace {

using namespace tovrik::cheats::testing;
using Strings = std::vector<std::string>;

// A folder of its own per test, holding the files the test writes.
class CheatFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the XXXXXX in place, so it is given the string's own writable buffer, which
    // then names the created folder.
    std::string pattern = (std::filesystem::temp_directory_path() / "tovrik-cheat-files-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  std::filesystem::path write(const std::string& name, const std::string& bytes) {
    const std::filesystem::path path = dir / name;
    // Binary mode keeps the bytes as written, so the CR LF case really puts CR LF on disk.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  // Reads a file that must read; its notes are kept in `notes`.
  CheatImageGame read(const std::filesystem::path& path, const std::optional<std::string>& name = {}) {
    CheatImageGame game;
    std::string error;
    // Without a name the game is named after the file, so these tests get "Moss Knight" from a
    // tagged ".dat" name.
    EXPECT_TRUE(readCheatFile(path, name, game, notes, error)) << error;
    return game;
  }
  // Reads a file that must be refused and returns the error text.
  std::string refusal(const std::filesystem::path& path) {
    CheatImageGame game;
    std::string error;
    EXPECT_FALSE(readCheatFile(path, {}, game, notes, error));
    return error;
  }

  std::filesystem::path dir;
  CheatFileNotes notes;
};

// Codes are held as twelve hex characters: the eight-digit address followed by the four-digit
// value.
const CheatImageGame kExample = game("Moss Knight", {cheat("Infinite Lives", {"820012340063"}),
                                                     cheat("Moon Jump", {"320245C00001", "8201327A270F"}),
                                                     cheat("No Codes")});

// Each text is named after the wrong kind of file, so the format can only come from the content.
// Hex case varies, codes appear split at eight digits or whole, and a cheat with no codes must
// still be kept.
TEST_F(CheatFiles, ReadsEveryFormatFoundByItsContentWhateverItsName) {
  struct Case {
    const char* what;
    std::string text;
    CheatFileFormat format;
  };
  const Case cases[] = {
      {"mGBA", "!disabled\n# Infinite Lives\n82001234 0063\n\n# Moon Jump\n320245c0 0001\n8201327A270F\n# No Codes\n",
       CheatFileFormat::Mgba},
      {"libretro, codes in halves joined by +",
       "cheats = 3\n\ncheat0_desc = \"Infinite Lives\"\ncheat0_code = \"82001234+0063\"\ncheat0_enable = true\n"
       "cheat1_desc = \"Moon Jump\"\ncheat1_code = \"320245C0+0001+8201327A+270F\"\ncheat1_enable = false\n"
       "cheat2_desc = \"No Codes\"\ncheat2_code = \"\"\ncheat2_enable = false\n",
       CheatFileFormat::Libretro},
      {"libretro, codes whole, joined by spaces, unquoted desc",
       "cheats = 3\ncheat0_desc = Infinite Lives\ncheat0_code = \"820012340063\"\ncheat1_desc = \"Moon Jump\"\n"
       "cheat1_code = \"320245C0 0001 8201327A270F\"\ncheat1_enable = false\ncheat2_desc = \"No Codes\"\n"
       "cheat2_code = \"\"\ncheat2_some_key = 1\n",
       CheatFileFormat::Libretro},
      {"code list", "# shared by a friend\nInfinite Lives\n82001234 0063\n\nMoon Jump\n320245C0 0001\n8201327A270F\n\n"
                    "No Codes\n",
       CheatFileFormat::CodeList},
  };
  for (const Case& c : cases) {
    for (const bool windowsForm : {false, true}) {
      std::string text = c.text;
      if (windowsForm) {
        // A byte-order mark and CR LF line ends, as Windows editors write.
        std::string crlf = "\xEF\xBB\xBF";
        // Every LF becomes CR LF, after the byte-order mark.
        for (char ch : text) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
        text = crlf;
      }
      const auto path = write("Moss Knight (USA, Europe) (Rev 1).dat", text);
      EXPECT_EQ(cheatFileFormatOf(path), c.format) << c.what;
      EXPECT_EQ(read(path), kExample) << c.what << (windowsForm ? ", CR LF and BOM" : "");
    }
  }
  // None of these well-formed files produced a note.
  EXPECT_EQ(notes.lines, Strings{});
}

// Only the cheats with bad codes are left out, and each gets one note: the path, the line, the
// cheat's name and the reason.
TEST_F(CheatFiles, LeavesOutCheatsWhoseCodesAreNotOursNamingFileCheatAndLine) {
  struct Case {
    const char* what;
    std::string text;
    Strings kept;
    std::string note;  // after the file's name
  };
  const Case cases[] = {
      {"sixteen digits", "# A\n82001234 0063\n# B\n82001234 00630000\n# C\n82001234 0064\n", {"A", "C"},
       ":4: cheat \"B\" left out: a code of another shape"},
      {"another device's notation in an mGBA file", "# A\n82001234:63\n# B\n82001234 0063\n", {"B"},
       ":2: cheat \"A\" left out: a code of another shape"},
      {"placeholder digits", "Alpha\n82001234 0063\n\nBeta\n82001234 000X\n\nGamma\n82001234 0001\n",
       {"Alpha", "Gamma"}, ":5: cheat \"Beta\" left out: a code that is not all hexadecimal digits \"82001234 000X\""},
      {"question marks", "Alpha\n82001234 00??\n", {}, ":2: cheat \"Alpha\" left out: a code that is not all hexadecimal"},
      {"a type directive up to !reset",
       "# Ours\n82001234 0063\n!GSAv1\n# Theirs\n82001234 0063\n!reset\n# Ours Again\n82001234 0063\n",
       {"Ours", "Ours Again"}, ":4: cheat \"Theirs\" left out: its codes are another device's, under the directive "
                               "\"!GSAv1\" of line 3"},
      {"libretro pieces that pair with nothing",
       "cheats = 2\ncheat0_desc = \"A\"\ncheat0_code = \"82001234+0063+1234\"\ncheat1_desc = \"B\"\n"
       "cheat1_code = \"82001234+0063\"\n",
       {"B"}, ":3: cheat \"A\" left out: a code of another shape"},
  };
  for (const Case& c : cases) {
    notes = {};
    const auto path = write("Game.txt", c.text);
    Strings kept;
    for (const CheatImageCheat& cheat : read(path).cheats) kept.push_back(cheat.name);
    EXPECT_EQ(kept, c.kept) << c.what;
    ASSERT_EQ(notes.lines.size(), 1u) << c.what;
    // rfind with position 0 tests for a prefix, so the note must start with the path and the
    // expected text but may go on after it.
    EXPECT_EQ(notes.lines[0].rfind(path.string() + c.note, 0), 0u) << notes.lines[0];
  }
}

// Libretro text as far as it goes: index 1 is skipped, an index with only an enable key makes no
// cheat, and a value left open at the end of the file is still read. Only the outer quotes of the
// first description are removed, while backslash-escaped quotes are unescaped.
TEST_F(CheatFiles, ReadsTruncatedAndUntidyChtFilesAsFarAsTheyGo) {
  const auto path = write("Game.cht",
                          "cheats = 9\n"
                          "cheat0_desc = \"\"Hold L\" To Multi Hit\"\n"
                          "cheat0_code = \"82001234 0063\"\n"
                          "cheat2_desc = \"Say \\\"hi\\\"\"\n"  // index 1 is missing
                          "cheat2_code = \"\"\n"
                          "cheat3_enable = true\n"  // an index with neither desc nor code
                          "cheat4_desc = \"Cut\"\n"
                          "cheat4_code = \"82001234 0064\n");  // the file ends inside the value
  EXPECT_EQ(read(path), game("Game", {cheat("\"Hold L\" To Multi Hit", {"820012340063"}), cheat("Say \"hi\""),
                                      cheat("Cut", {"820012340064"})}));
}

// Names are kept in Windows-1252 within fixed byte limits: 29 for the game, 28 for a cheat. Each
// character it cannot hold becomes one '?', and each change adds a note, the game's first and then
// the cheats' in file order.
TEST_F(CheatFiles, GivesNamesTheImagesCharactersAndLimits) {
  const std::string longGame = "A Game Whose Name Runs Past Its Limit";  // 37 bytes
  const auto path = write("Ignored.cheats", "# Caf\xC3\xA9 \xE2\x82\xAC\n82001234 0063\n# \xE6\x97\xA5\xE6\x9C\xAC 1\n"
                                            "82001234 0064\n# A Cheat Name That Is Longer Than Kept\n");
  // The given name takes the place of the file's own name.
  const CheatImageGame read = this->read(path, longGame);
  EXPECT_EQ(read.name, longGame.substr(0, CheatImage::kMaxGameNameBytes));
  ASSERT_EQ(read.cheats.size(), 3u);
  EXPECT_EQ(read.cheats[0].name, "Caf\xE9 \x80");  // Windows-1252
  EXPECT_EQ(read.cheats[1].name, "?? 1");
  EXPECT_EQ(read.cheats[2].name, std::string("A Cheat Name That Is Longer Than Kept").substr(0, 28));
  const std::string file = path.string();
  EXPECT_EQ(notes.lines,
            (Strings{file + ": game \"" + longGame + "\": the name is cut to 29 bytes, \"A Game Whose Name Runs Past I\"",
                     file + ": cheat \"\xE6\x97\xA5\xE6\x9C\xAC 1\" of game \"" + longGame +
                         "\": a character that Windows-1252 cannot hold is written as '?'",
                     file + ": cheat \"A Cheat Name That Is Longer Than Kept\" of game \"" + longGame +
                         "\": the name is cut to 28 bytes, \"A Cheat Name That Is Longer \""}));
}

// Tags in parentheses or brackets are dropped only at the end of the name, a name that is nothing
// but a tag is kept, and only the last extension goes.
TEST_F(CheatFiles, NamesTheGameAfterTheFileWithoutItsTags) {
  const std::pair<const char*, const char*> cases[] = {
      {"Moss Knight (USA, Europe) (Rev 1).cht", "Moss Knight"},
      {"Moss Knight [!].cheats", "Moss Knight"},
      {"Moss Knight (Beta) Plus.txt", "Moss Knight (Beta) Plus"},
      {"(Proto).txt", "(Proto)"},
      {"Moss.Knight.txt", "Moss.Knight"},
  };
  for (const auto& [file, name] : cases) EXPECT_EQ(gameNameOfFile(file), name) << file;
}

TEST_F(CheatFiles, RefusesWhatIsNoCheatFileWithAClearMessage) {
  const auto empty = write("empty.cht", "");
  // The length 17 keeps the embedded zero bytes that a C string would stop at.
  const auto binary = write("game.gba", std::string("\x2E\x00\x00\xEA" "82001234 0063", 17));
  const auto latin1 = write("latin1.txt", "Caf\xE9\n82001234 0063\n");
  const auto prose = write("readme.txt", "Just some words\nabout nothing\n");
  const auto large = dir / "large.txt";
  // Extending a one-byte file to one byte over kMostCheatFileBytes.
  std::filesystem::resize_file(write("large.txt", "x"), kMostCheatFileBytes + 1);
  const auto fifo = dir / "fifo.cht";
  // A FIFO, like the character device /dev/null below, is no regular file and must be refused with
  // its name in the message.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::pair<std::filesystem::path, const char*> cases[] = {
      {empty, "is not a cheat file"},   {binary, "NUL byte"},   {latin1, "not UTF-8"},
      {prose, "is not a cheat file"},   {large, "large.txt"},   {fifo, "fifo.cht"},
      {dir / "missing.cht", "missing.cht"}, {"/dev/null", "/dev/null"},
  };
  // Each refusal mentions its cause or the file's name, and the format check gives None for the
  // same file.
  for (const auto& [path, mentions] : cases) {
    const std::string error = refusal(path);
    EXPECT_NE(error.find(mentions), std::string::npos) << path << ": " << error;
    EXPECT_EQ(cheatFileFormatOf(path), CheatFileFormat::None) << path;
  }
}

// Each format must read back exactly what it wrote, with no byte-order mark and with codes split
// as eight digits, a space and four digits. The file name holds the UTF-8 form of the Windows-1252
// game name plus the format's extension.
TEST_F(CheatFiles, ReadsBackWhatItWritesInEveryFormat) {
  const CheatImageGame written = game("Caf\xE9", {cheat("Lives \x80", {"820012340063", "0200ABCDEF01"}), cheat("Bare"),
                                                   cheat("Quote \"x\" \\ end", {"9A3B2C1D4E5F"})});
  for (const CheatFileFormat format : {CheatFileFormat::Mgba, CheatFileFormat::Libretro, CheatFileFormat::CodeList}) {
    const std::string text = writeCheatFile(format, written);
    EXPECT_EQ(text.find("\xEF\xBB\xBF"), std::string::npos);
    EXPECT_NE(text.find("0200ABCD EF01"), std::string::npos) << text;
    const auto path = write(cheatFileName(written.name, format), text);
    EXPECT_EQ(path.filename(), std::string("Caf\xC3\xA9") + std::string(cheatFileExtension(format)));
    EXPECT_EQ(cheatFileFormatOf(path), format) << text;
    EXPECT_EQ(read(path), written) << text;
  }
}

// The Mgba form puts "!disabled" before each cheat. The Libretro form joins a cheat's codes with
// '+', writes each cheat disabled and follows each block with a blank line. The code-list form
// separates cheats with one blank line.
TEST_F(CheatFiles, WritesTheFormsTheEmulatorsRead) {
  const CheatImageGame written = game("G", {cheat("Lives", {"820012340063", "8201327A270F"}), cheat("Bare")});
  EXPECT_EQ(writeCheatFile(CheatFileFormat::Mgba, written),
            "!disabled\n# Lives\n82001234 0063\n8201327A 270F\n!disabled\n# Bare\n");
  EXPECT_EQ(writeCheatFile(CheatFileFormat::Libretro, written),
            "cheats = 2\n\ncheat0_desc = \"Lives\"\ncheat0_code = \"82001234 0063+8201327A 270F\"\n"
            "cheat0_enable = false\n\ncheat1_desc = \"Bare\"\ncheat1_code = \"\"\ncheat1_enable = false\n\n");
  EXPECT_EQ(writeCheatFile(CheatFileFormat::CodeList, written), "Lives\n82001234 0063\n8201327A 270F\n\nBare\n");
}

// Characters that cannot go in file names become '_'; ".." gives "_..cht" and an empty name gives
// "game".
TEST_F(CheatFiles, CleansGameNamesForFileNames) {
  const std::pair<const char*, const char*> cases[] = {
      {"Moss: Knight/2", "Moss_ Knight_2.cht"},
      {"..", "_..cht"},
      {"A\\B*C?\"D<E>F|", "A_B_C__D_E_F_.cht"},
      {"", "game.cht"},
  };
  for (const auto& [name, file] : cases) EXPECT_EQ(cheatFileName(name, CheatFileFormat::Libretro), file) << name;
}

// Games are merged by name regardless of case, keeping the first spelling. A cheat equal in name
// and codes to one already held is not added again, while a same-named cheat with other codes is;
// sorting then puts "Mario" before "zelda".
TEST(CheatGames, MergeGamesMetTwiceAndSortThemAsThePcDatabaseDoes) {
  std::vector<CheatImageGame> games;
  mergeGame(games, game("zelda", {cheat("A", {"020000000001"})}));
  mergeGame(games, game("Mario", {cheat("B")}));
  mergeGame(games, game("Zelda", {cheat("A", {"020000000001"}), cheat("A", {"020000000002"}), cheat("C")}));
  sortGames(games);
  EXPECT_EQ(games, (std::vector<CheatImageGame>{
                       game("Mario", {cheat("B")}),
                       game("zelda", {cheat("A", {"020000000001"}), cheat("A", {"020000000002"}), cheat("C")})}));
}

}  // namespace
}  // namespace tovrik::cheats
