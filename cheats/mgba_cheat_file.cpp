/*
 * Reads and writes the cheats text of the mGBA emulator. looksLikeMgbaCheats decides whether
 * trimmed lines have that shape. readMgbaCheats walks the lines once and hands names and code
 * lines to a CheatCollector in order. While it does, it keeps the code-type directive in force, so
 * that a cheat started under "!GSA…" or "!PAR…" is left out until "!reset". writeMgbaCheats builds
 * the text back from a game's cheats.
 */
#include "cheats/mgba_cheat_file.h"

namespace tovrik::cheats {

namespace {

// Folds only ASCII 'A' to 'Z'; any other byte must match exactly, so "RESET" and "reset" are equal
// but accented letters are not folded.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

bool startsIgnoringCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && equalsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

// "GSAv1", "GSAv1 raw", "PARv3", "PARv3 raw": the codes after them are encrypted or raw codes
// of those devices.
bool isCodeTypeDirective(std::string_view directive) {
  // A prefix test, so "GSAv1", "GSAv1 raw" and "PARv3" all count, as does any other directive that
  // begins with these three letters.
  return startsIgnoringCase(directive, "GSA") || startsIgnoringCase(directive, "PAR");
}

}  // namespace

bool looksLikeMgbaCheats(const std::vector<std::string_view>& lines) {
  bool named = false;
  for (std::string_view line : lines) {
    const std::string_view t = trimmed(line);
    // A '!' line is accepted whatever directive it holds; only lines that are neither blank, '#'
    // nor '!' must pass as code lines. Empty input gives false, since no '#' line was seen.
    if (t.empty() || t.front() == '!') continue;
    if (t.front() == '#') {
      named = true;
    } else if (!looksLikeCodeLine(t)) {
      return false;
    }
  }
  return named;
}

void readMgbaCheats(const std::vector<std::string_view>& lines, CheatCollector& cheats) {
  std::string typeDirective;  // the code-type directive in force, if any
  size_t typeLine = 0;
  // Called right after begin, so it is the cheat just opened that is left out. The reason names
  // the directive and the line it stood on.
  const auto leaveOutIfTyped = [&](size_t line) {
    if (typeDirective.empty()) return;
    cheats.leaveOut("its codes are another device's, under the directive \"!" + typeDirective + "\" of line " +
                        std::to_string(typeLine),
                    line);
  };
  for (size_t n = 0; n < lines.size(); ++n) {
    const size_t lineNumber = n + 1;
    const std::string_view t = trimmed(lines[n]);
    if (t.empty()) continue;
    if (t.front() == '#') {
      cheats.begin(trimmed(t.substr(1)));
      leaveOutIfTyped(lineNumber);
    } else if (t.front() == '!') {
      const std::string_view directive = trimmed(t.substr(1));
      if (equalsIgnoringCase(directive, "reset")) {
        typeDirective.clear();
      } else if (isCodeTypeDirective(directive)) {
        typeDirective.assign(directive);
        typeLine = lineNumber;
      }  // "!disabled" and the others say nothing the cartridge keeps
    } else {
      // A code line with no cheat open, such as one before the first '#', opens a cheat without a
      // name.
      if (!cheats.inCheat()) {
        cheats.begin("");
        leaveOutIfTyped(lineNumber);
      }
      cheats.code(t, lineNumber);
    }
  }
  // Closes the last cheat, which no following '#' line ends.
  cheats.end();
}

std::string writeMgbaCheats(const CheatImageGame& game) {
  std::string text;
  for (const CheatImageCheat& cheat : game.cheats) {
    text += "!disabled\n# ";
    text += writtenName(cheat.name);
    text += '\n';
    for (const CheatImageCode& code : cheat.codes) text += writtenCode(code) + '\n';
  }
  return text;
}

}  // namespace tovrik::cheats
