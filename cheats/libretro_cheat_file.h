#pragma once
// libretro's cheat file (".cht", one game per file):
//   cheats = 2
//   cheat0_desc = "Infinite Lives"
//   cheat0_code = "8201327A 270F+82013280 270F"
//   cheat0_enable = false
// Codes are joined by '+' or spaces, each written as its two halves or as twelve digits in a
// row: "8201327A+270F+82013280+270F" is two codes as well. A quoted value runs from the line's
// first '"' to its last (names such as ""Hold L" To Hit" occur) and takes backslash escapes; an
// unquoted value is taken as it stands. Other keys are passed over. An empty cheatI_code gives a
// cheat without codes; an index with neither a desc nor a code gives nothing.
//
// The written form puts a space inside each code and '+' between codes, which the readers that
// regroup halves and those that take each '+'-separated piece as one code both read alike.

#include <string>
#include <string_view>
#include <vector>

#include "cheats/cheat_text.h"

namespace tovrik::cheats {

// Whether a text's first line that is not blank is "cheats = N".
bool looksLikeLibretroCheats(const std::vector<std::string_view>& lines);

void readLibretroCheats(const std::vector<std::string_view>& lines, CheatCollector& cheats);

// "cheats = N" first, every cheat marked off (cheatI_enable = false), names without escapes.
std::string writeLibretroCheats(const CheatImageGame& game);

}  // namespace tovrik::cheats
