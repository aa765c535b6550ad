// Cheat files come from anywhere: whatever the bytes, reading one must stay inside its buffers
// and end, and the game it gives, written in either emulator format, must read back with the
// same cheats and codes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "cheats/cheat_file_formats.h"

using tovrik::cheats::CheatFileFormat;
using tovrik::cheats::CheatFileNotes;
using tovrik::cheats::CheatImageGame;

namespace {

void readBack(CheatFileFormat format, const CheatImageGame& game) {
  CheatImageGame again;
  CheatFileNotes notes;
  std::string error;
  const std::string text = tovrik::cheats::writeCheatFile(format, game);
  if (text.empty()) return;  // a game without cheats writes no mGBA file
  if (!tovrik::cheats::readCheatBytes(text, "fuzz.txt", std::string("G"), again, notes, error) ||
      again.cheats.size() != game.cheats.size()) {
    __builtin_trap();
  }
  for (size_t i = 0; i < game.cheats.size(); ++i) {
    if (again.cheats[i].codes != game.cheats[i].codes) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  CheatImageGame game;
  CheatFileNotes notes;
  std::string error;
  if (!tovrik::cheats::readCheatBytes(bytes, "fuzz.cht", std::string("G"), game, notes, error)) return 0;
  readBack(CheatFileFormat::Mgba, game);
  readBack(CheatFileFormat::Libretro, game);
  return 0;
}
