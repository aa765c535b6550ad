/*
 * Recognizes, reads and writes libretro .cht text, where the numbered keys cheatN_desc and
 * cheatN_code describe each cheat. Reading gathers these two fields per index into a map. It then
 * feeds each index, in ascending order, to a CheatCollector and splits the code value into single
 * codes. Writing numbers the cheats from 0 and joins each cheat's codes with '+'.
 */
#include "cheats/libretro_cheat_file.h"

#include <charconv>
#include <map>

namespace tovrik::cheats {

namespace {

struct Entry {
  bool hasDesc = false;
  bool hasCode = false;
  std::string desc;
  std::string code;
  size_t codeLine = 0;
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The value after '=': quoted from the first '"' to the last, its escapes \" and \\ resolved;
// otherwise as it stands.
std::string valueOf(std::string_view raw) {
  raw = trimmed(raw);
  const size_t first = raw.find('"');
  if (first == std::string_view::npos) return std::string(raw);
  const size_t last = raw.rfind('"');
  // A value without its closing quote (a file cut short) runs to the end of the line.
  std::string_view quoted = last == first ? raw.substr(first + 1) : raw.substr(first + 1, last - first - 1);
  std::string value;
  for (size_t i = 0; i < quoted.size(); ++i) {
    char c = quoted[i];
    // Only the escapes a name needs; any other backslash is the name's own, as written.
    if (c == '\\' && i + 1 < quoted.size() && (quoted[i + 1] == '"' || quoted[i + 1] == '\\')) c = quoted[++i];
    value += c;
  }
  return value;
}

bool isHexWord(std::string_view word, size_t length) {
  if (word.size() != length) return false;
  for (char c : word) {
    if (!isDigit(c) && !((c | 0x20) >= 'a' && (c | 0x20) <= 'f')) return false;
  }
  return true;
}

// The codes of a cheatI_code value, the halves regrouped.
void readCodes(std::string_view value, size_t line, CheatCollector& cheats) {
  std::vector<std::string_view> words;
  size_t at = 0;
  while (at < value.size()) {
    // Splits at '+', blanks and tabs; repeated separators make empty words, which are skipped.
    const size_t end = std::min(value.find_first_of("+ \t", at), value.size());
    if (end > at) words.push_back(value.substr(at, end - at));
    at = end + 1;
  }
  for (size_t i = 0; i < words.size(); ++i) {
    // An 8-digit word followed by a 4-digit word forms one code, so "82001234 0063+320245C0 0001"
    // gives two codes, while "820012340063" passes on as one word.
    if (isHexWord(words[i], 8) && i + 1 < words.size() && isHexWord(words[i + 1], 4)) {
      cheats.code(std::string(words[i]) + ' ' + std::string(words[i + 1]), line);
      ++i;
    } else {
      cheats.code(words[i], line);
    }
  }
}

}  // namespace

bool looksLikeLibretroCheats(const std::vector<std::string_view>& lines) {
  for (std::string_view line : lines) {
    std::string_view t = trimmed(line);
    if (t.empty()) continue;
    if (!t.starts_with("cheats")) return false;
    // Only the first non-blank line decides: "cheats = 3" qualifies, "cheats3" does not.
    return trimmed(t.substr(6)).starts_with('=');
  }
  return false;
}

void readLibretroCheats(const std::vector<std::string_view>& lines, CheatCollector& cheats) {
  std::map<uint64_t, Entry> entries;
  for (size_t n = 0; n < lines.size(); ++n) {
    const std::string_view t = trimmed(lines[n]);
    const size_t eq = t.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view key = trimmed(t.substr(0, eq));
    // Requiring a digit at index 5 excludes "cheats" and keys such as "cheat_x".
    if (!key.starts_with("cheat") || key.size() < 6 || !isDigit(key[5])) continue;
    uint64_t index = 0;
    const char* end = key.data() + key.size();
    const auto [next, ec] = std::from_chars(key.data() + 5, end, index);
    // If no '_' follows the digits, as in "cheat0" or "cheat0x_desc", no field is named.
    if (ec != std::errc() || next == end || *next != '_') continue;  // an index too large names no cheat
    const std::string_view field(next + 1, static_cast<size_t>(end - next - 1));
    if (field != "desc" && field != "code") continue;
    // Entries exist only for desc and code keys; a repeated key overwrites the earlier value, and
    // the map yields the cheats by index, not in file order.
    Entry& entry = entries[index];
    if (field == "desc") {
      entry.hasDesc = true;
      entry.desc = valueOf(t.substr(eq + 1));
    } else {
      entry.hasCode = true;
      entry.code = valueOf(t.substr(eq + 1));
      // This line is the one reported when any code of the cheat is left out.
      entry.codeLine = n + 1;
    }
  }
  for (const auto& [index, entry] : entries) {
    if (!entry.hasDesc && !entry.hasCode) continue;
    // A missing desc gives a nameless cheat, and a missing code gives a cheat with no codes.
    cheats.begin(entry.desc);
    readCodes(entry.code, entry.codeLine, cheats);
    cheats.end();
  }
}

std::string writeLibretroCheats(const CheatImageGame& game) {
  std::string text = "cheats = " + std::to_string(game.cheats.size()) + "\n\n";
  for (size_t i = 0; i < game.cheats.size(); ++i) {
    const CheatImageCheat& cheat = game.cheats[i];
    const std::string key = "cheat" + std::to_string(i);
    text += key + "_desc = \"" + writtenName(cheat.name) + "\"\n";
    text += key + "_code = \"";
    for (size_t c = 0; c < cheat.codes.size(); ++c) {
      if (c > 0) text += '+';
      text += writtenCode(cheat.codes[c]);
    }
    // Every cheat is written disabled; the count line comes first, so looksLikeLibretroCheats
    // recognizes the output.
    text += "\"\n" + key + "_enable = false\n\n";
  }
  return text;
}

}  // namespace tovrik::cheats
