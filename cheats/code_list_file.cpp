/*
 * Recognizes, reads and writes plain code lists, feeding a CheatCollector line by line and writing
 * a CheatImageGame back in the same layout.
 */
#include "cheats/code_list_file.h"

namespace tovrik::cheats {

bool looksLikeCodeList(const std::vector<std::string_view>& lines) {
  for (std::string_view line : lines) {
    const std::string_view t = trimmed(line);
    if (!t.empty() && t.front() != '#' && looksLikeCodeLine(t)) return true;
  }
  return false;
}

void readCodeList(const std::vector<std::string_view>& lines, CheatCollector& cheats) {
  for (size_t n = 0; n < lines.size(); ++n) {
    const std::string_view t = trimmed(lines[n]);
    if (t.empty()) {
      cheats.end();
      continue;
    }
    if (t.front() == '#') continue;
    // Inside a cheat, every line is taken as a code, so a name with no blank line before it makes
    // the previous cheat left out.
    if (cheats.inCheat()) {
      cheats.code(t, n + 1);
      continue;
    }
    CheatImageCode code;
    if (readCode(t, code) == CodeShape::Ours) {
      cheats.begin("");
      cheats.code(t, n + 1);
    } else {
      cheats.begin(t);
    }
  }
  cheats.end();
}

std::string writeCodeList(const CheatImageGame& game) {
  std::string text;
  for (const CheatImageCheat& cheat : game.cheats) {
    if (!text.empty()) text += '\n';
    // A nameless cheat gets no name line, so reading the list back starts it at its first code
    // again.
    if (!cheat.name.empty()) text += writtenName(cheat.name) + '\n';
    for (const CheatImageCode& code : cheat.codes) text += writtenCode(code) + '\n';
  }
  return text;
}

}  // namespace tovrik::cheats
