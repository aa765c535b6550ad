// Our mGBA and libretro exports, read by mGBA's own cheat parser (libmgba): it must find the
// cheats, names and codes that were exported, every cheat switched off.
#include <gtest/gtest.h>
#include <mgba-util/vfs.h>
#include <mgba/core/cheats.h>
#include <mgba/internal/gba/cheats.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cheats/cheat_file_formats.h"
#include "platform/com/windows1252.h"

namespace tovrik::cheats {
namespace {

struct ReadCheat {
  std::string name;
  std::vector<std::string> lines;
  bool enabled = true;
  bool operator==(const ReadCheat&) const = default;
};

void PrintTo(const ReadCheat& cheat, std::ostream* os) {
  *os << '"' << cheat.name << "\" " << (cheat.enabled ? "on" : "off");
  for (const std::string& line : cheat.lines) *os << " [" << line << ']';
}

// What mGBA's GBA cheat device reads from a file: its sets with their names, accepted code lines
// and switches.
std::vector<ReadCheat> readWithMgba(const std::string& text, bool libretroParser) {
  std::string pattern = (std::filesystem::temp_directory_path() / "tovrik-mgba-XXXXXX").string();
  EXPECT_NE(mkdtemp(pattern.data()), nullptr);
  const std::filesystem::path file = std::filesystem::path(pattern) / "export";
  std::ofstream(file, std::ios::binary) << text;

  std::vector<ReadCheat> read;
  mCheatDevice* device = GBACheatDeviceCreate();
  VFile* vf = VFileOpen(file.c_str(), O_RDONLY);
  EXPECT_NE(vf, nullptr);
  if (vf) {
    EXPECT_TRUE(libretroParser ? mCheatParseLibretroFile(device, vf) : mCheatParseFile(device, vf));
    vf->close(vf);
  }
  for (size_t i = 0; i < mCheatSetsSize(&device->cheats); ++i) {
    const mCheatSet* set = *mCheatSetsGetPointer(&device->cheats, i);
    ReadCheat cheat{set->name ? set->name : "", {}, set->enabled};
    for (size_t l = 0; l < StringListSize(&set->lines); ++l) {
      cheat.lines.emplace_back(*StringListGetConstPointer(&set->lines, l));
    }
    read.push_back(std::move(cheat));
  }
  mCheatDeviceDestroy(device);
  std::filesystem::remove_all(pattern);
  return read;
}

// The game as mGBA should read it: names in UTF-8, each code one line "XXXXXXXX YYYY".
std::vector<ReadCheat> expected(const CheatImageGame& game) {
  std::vector<ReadCheat> cheats;
  for (const CheatImageCheat& cheat : game.cheats) {
    ReadCheat c{text::toUtf8(cheat.name), {}, false};
    for (const CheatImageCode& code : cheat.codes) c.lines.push_back(writtenCode(code));
    cheats.push_back(std::move(c));
  }
  return cheats;
}

const CheatImageGame kGame = {
    "Moss Knight",
    {{"Master Code", {{0x9A3B2C1D, 0x4E5F}, {0x0E5F1234, 0x0001}, {0x12345678, 0x9ABC}}},
     {"Infinite Lives", {{0x82001234, 0x0063}}},
     {"Moon Jump", {{0x320245C0, 0x0001}, {0x8201327A, 0x270F}, {0x82013280, 0x270F}}},
     {"Caf\xE9 \x80 100%", {{0x82001236, 0x03E7}}},
     {"No Codes", {}}},
};

TEST(MgbaParser, ReadsOurMgbaExport) {
  EXPECT_EQ(readWithMgba(writeCheatFile(CheatFileFormat::Mgba, kGame), false), expected(kGame));
}

TEST(MgbaParser, ReadsOurLibretroExportWithEitherEntry) {
  const std::string text = writeCheatFile(CheatFileFormat::Libretro, kGame);
  // mCheatParseFile hands a file that starts with "cheats = " to the libretro reader itself.
  EXPECT_EQ(readWithMgba(text, true), expected(kGame));
  EXPECT_EQ(readWithMgba(text, false), expected(kGame));
}

}  // namespace
}  // namespace tovrik::cheats
