#pragma once
// A plain code list, as people share codes (".txt", one game per file):
//   # comments start with '#'
//   Infinite Lives
//   82001234 0063
//   820012340064
//
//   Moon Jump
//   320245C0 0001
// A cheat's name on its own line, its codes on the lines after it, a blank line between
// cheats. A cheat whose first line is already a code has no name.

#include <string>
#include <string_view>
#include <vector>

#include "cheats/cheat_text.h"

namespace tovrik::cheats {

// Whether a text reads as a code list: some line that is not a comment looks like a code.
bool looksLikeCodeList(const std::vector<std::string_view>& lines);

void readCodeList(const std::vector<std::string_view>& lines, CheatCollector& cheats);

std::string writeCodeList(const CheatImageGame& game);

}  // namespace tovrik::cheats
