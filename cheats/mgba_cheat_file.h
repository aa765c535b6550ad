#pragma once
// The cheats file of the mGBA emulator (".cheats", one game per file):
//   !disabled            the next cheat starts switched off (read past: the cartridge keeps no such mark)
//   # Infinite Lives     a cheat starts, with this name
//   82001234 0063        its codes, one a line
// Other lines beginning with '!' are directives. "!GSAv1", "!PARv3" and their kin switch the
// cheats after them (up to "!reset") to another device's codes, so those cheats are not ours.
// Blank lines are passed over; code lines before the first name form a cheat without a name.

#include <string>
#include <string_view>
#include <vector>

#include "cheats/cheat_text.h"

namespace tovrik::cheats {

// Whether a text reads as an mGBA cheats file: a line "# NAME", and every other line that is not
// blank a directive or a code line.
bool looksLikeMgbaCheats(const std::vector<std::string_view>& lines);

void readMgbaCheats(const std::vector<std::string_view>& lines, CheatCollector& cheats);

// Every cheat marked off ("!disabled"), so that the user turns on in the emulator only the ones
// wanted; nothing but "!disabled", "# NAME" and code lines.
std::string writeMgbaCheats(const CheatImageGame& game);

}  // namespace tovrik::cheats
