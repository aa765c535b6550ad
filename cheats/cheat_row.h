#pragma once
// CheatRow: one row of a cheat list, a flags word and a text. The kind of a row and its place in
// the list stand for the tree of games, cheats and codes:
//   "<ADD NEW GAME>"                 once, first row of a list with placeholders
//   game                             followed by its "<ADD NEW CHEAT>" row, then its cheats
//     cheat                          followed by its "<ADD NEW CODE>" row, then its codes
//       code                         text of 12 hexadecimal digits, "%08X%04X"
// A game owns the rows after it up to the next game row; a cheat owns the rows after it up to the
// next cheat or game row. The low 20 bits of the flags hold the row's position in the displayed
// list (kNotShown when the row is hidden); every refresh rewrites them.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tovrik::cheats {

using RowFlags = uint32_t;

inline constexpr RowFlags kListPositionMask = 0x000FFFFF;
inline constexpr RowFlags kNotShown = 0x000FFFFF;
inline constexpr RowFlags KindAddGame = 0x00100000;
inline constexpr RowFlags KindAddCheat = 0x00200000;
inline constexpr RowFlags KindAddCode = 0x00400000;
inline constexpr RowFlags KindGame = 0x01000000;
inline constexpr RowFlags KindCheat = 0x02000000;
inline constexpr RowFlags KindCode = 0x04000000;
inline constexpr RowFlags Expanded = 0x10000000;
inline constexpr RowFlags Marked = 0x20000000;

inline constexpr RowFlags kPlaceholderKinds = 0x00700000;
inline constexpr RowFlags kRealKinds = 0x0F000000;

inline constexpr std::string_view kAddNewGameText = "<ADD NEW GAME>";
inline constexpr std::string_view kAddNewCheatText = "<ADD NEW CHEAT>";
inline constexpr std::string_view kAddNewCodeText = "<ADD NEW CODE>";

// A code text is 12 characters: 8 of address and 4 of value.
inline constexpr size_t kCodeTextLength = 12;

struct CheatRow {
  RowFlags flags = 0;
  std::string text;

  bool is(RowFlags kinds) const { return (flags & kinds) != 0; }
  uint32_t listPosition() const { return flags & kListPositionMask; }
  void setListPosition(uint32_t position) { flags = (flags & ~kListPositionMask) | (position & kListPositionMask); }
};

// "%08X%04X": upper-case hexadecimal, address then value.
std::string codeText(uint32_t address, uint16_t value);
// The same 12 characters written into `text`, for callers that keep them elsewhere.
void writeCodeText(uint32_t address, uint16_t value, std::span<char, kCodeTextLength> text);

// Reads the first 12 characters of a code text: digits case-insensitively, any other character
// counts as 0. A text shorter than 12 characters reads as if padded with '0' at its end.
void parseCodeText(std::string_view text, uint32_t& address, uint16_t& value);

// The key by which games are ordered and found: ASCII letters lowered (whatever the process
// locale), and every '~' removed together with the character after it (a final '~' is dropped).
std::string sortKey(std::string_view name);

// Compares keys as strings of unsigned bytes, a shorter string first on a common prefix:
// negative, zero or positive.
int compareSortKeys(std::string_view a, std::string_view b);

}  // namespace tovrik::cheats
