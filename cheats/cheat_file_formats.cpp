/*
 * Works out which format a cheat text is by trying recognizers on its lines, then reads a file (or
 * bytes already read) into one game. The game is named by the caller, or else by the file's stem
 * with trailing bracketed tags removed. Writing hands the game to the writer for the chosen
 * format, and the export file name is built from the game's name with characters some systems
 * refuse replaced. Games from several files are merged by sort key, without the cheats the
 * existing game already holds, and then stably sorted by that key.
 */
#include "cheats/cheat_file_formats.h"

#include <algorithm>

#include "cheats/cheat_row.h"
#include "cheats/code_list_file.h"
#include "cheats/libretro_cheat_file.h"
#include "cheats/mgba_cheat_file.h"

namespace tovrik::cheats {

// The order of the checks settles a text that more than one recognizer would accept: Libretro is
// tried first and the code list last, so a code list is chosen only when neither emulator format
// matches.
CheatFileFormat cheatFileFormat(std::string_view text) {
  const std::vector<std::string_view> lines = textLines(text);
  if (looksLikeLibretroCheats(lines)) return CheatFileFormat::Libretro;
  if (looksLikeMgbaCheats(lines)) return CheatFileFormat::Mgba;
  if (looksLikeCodeList(lines)) return CheatFileFormat::CodeList;
  return CheatFileFormat::None;
}

// The reason readCheatText gives in error is dropped here, so an unreadable file and a non-cheat
// file both come back as None.
CheatFileFormat cheatFileFormatOf(const std::filesystem::path& file) {
  std::string text, error;
  if (!readCheatText(file, text, error)) return CheatFileFormat::None;
  return cheatFileFormat(text);
}

std::string gameNameOfFile(const std::filesystem::path& file) {
  std::string name = file.stem().string();
  // Each pass trims and removes one trailing tag: the stem "Moss Knight (USA) [b]" loses "[b]",
  // then "(USA)", and stops at "Moss Knight" because its last character closes no bracket.
  while (true) {
    const std::string_view t = trimmed(name);
    name.assign(t);
    if (name.empty()) break;
    const char close = name.back();
    const char open = close == ')' ? '(' : close == ']' ? '[' : 0;
    if (!open) break;
    const size_t at = name.rfind(open);
    if (at == std::string::npos || at == 0) break;  // a name that is all tag stays
    name.resize(at);
  }
  return name;
}

namespace {

// Checks the format and the name before resetting `game`, so a refused text leaves `game` as it
// was.
bool gameOfText(std::string_view text, const std::filesystem::path& file,
                   const std::optional<std::string>& gameNameUtf8, CheatImageGame& game, CheatFileNotes& notes,
                   std::string& error) {
  const std::string where = file.string();
  const CheatFileFormat format = cheatFileFormat(text);
  if (format == CheatFileFormat::None) {
    error = where + " is not a cheat file: neither an mGBA cheats file, a .cht file nor a code list";
    return false;
  }
  // A name given by the caller wins over the file's, but it must still hold more than spaces.
  const std::string nameUtf8 = gameNameUtf8 ? *gameNameUtf8 : gameNameOfFile(file);
  if (trimmed(nameUtf8).empty()) {
    error = where + ": no game name in the file's name: give --game NAME";
    return false;
  }
  const std::string gameLabel = "game " + quotedText(nameUtf8);
  game = {};
  game.name = imageName(nameUtf8, CheatImage::kMaxGameNameBytes, gameLabel, where, notes);
  const std::vector<std::string_view> lines = textLines(text);
  CheatCollector cheats(where, gameLabel, game.cheats, notes);
  switch (format) {
    case CheatFileFormat::Mgba: readMgbaCheats(lines, cheats); break;
    case CheatFileFormat::Libretro: readLibretroCheats(lines, cheats); break;
    case CheatFileFormat::CodeList: readCodeList(lines, cheats); break;
    // This case is unreachable after the early return; it only lets the switch cover every
    // enumerator.
    case CheatFileFormat::None: break;
  }
  return true;
}

}  // namespace

bool readCheatFile(const std::filesystem::path& file, const std::optional<std::string>& gameNameUtf8,
                   CheatImageGame& game, CheatFileNotes& notes, std::string& error) {
  std::string text;
  // Because && short-circuits, a file that cannot be read never reaches gameOfText, and `game`
  // stays untouched.
  return readCheatText(file, text, error) && gameOfText(text, file, gameNameUtf8, game, notes, error);
}

bool readCheatBytes(std::string_view bytes, const std::filesystem::path& file,
                    const std::optional<std::string>& gameNameUtf8, CheatImageGame& game, CheatFileNotes& notes,
                    std::string& error) {
  std::string text;
  return cheatTextOf(bytes, file.string(), text, error) &&
         gameOfText(text, file, gameNameUtf8, game, notes, error);
}

std::string writeCheatFile(CheatFileFormat format, const CheatImageGame& game) {
  switch (format) {
    case CheatFileFormat::Mgba: return writeMgbaCheats(game);
    case CheatFileFormat::Libretro: return writeLibretroCheats(game);
    case CheatFileFormat::CodeList: return writeCodeList(game);
    case CheatFileFormat::None: break;
  }
  // None, or any value outside the enum, gives an empty text.
  return {};
}

std::string_view cheatFileExtension(CheatFileFormat format) {
  switch (format) {
    case CheatFileFormat::Mgba: return ".cheats";
    case CheatFileFormat::Libretro: return ".cht";
    case CheatFileFormat::CodeList: return ".txt";
    case CheatFileFormat::None: break;
  }
  return {};
}

// Replacement runs before trimming, so a control character becomes '_' and is not trimmed away:
// "A/B: C?" gives "A_B_ C_", a name that trims to nothing gives "game", and ".hack" gives "_hack".
std::string cheatFileName(const std::string& gameName, CheatFileFormat format) {
  std::string name = writtenName(gameName);
  constexpr std::string_view kRefused = "/\\:*?\"<>|";
  for (char& c : name) {
    if (static_cast<unsigned char>(c) < 0x20 || kRefused.find(c) != std::string_view::npos) c = '_';
  }
  name.assign(trimmed(name));
  if (name.empty()) name = "game";
  if (name.front() == '.') name.front() = '_';
  return name + std::string(cheatFileExtension(format));
}

// Uses the same byte limits as keptName in CheatImage::build, so a cheat read from a file compares
// equal to its copy loaded back from an image, as mergeGame's duplicate check needs.
void cutNames(CheatImageGame& game) {
  if (game.name.size() > CheatImage::kMaxGameNameBytes) game.name.resize(CheatImage::kMaxGameNameBytes);
  for (CheatImageCheat& cheat : game.cheats) {
    if (cheat.name.size() > CheatImage::kMaxCheatNameBytes) cheat.name.resize(CheatImage::kMaxCheatNameBytes);
  }
}

// Matching is by sort key, not the exact name, so the first game met keeps its own name. Each
// cheat taken is added to `same` at once, so a cheat repeated within `game` itself is kept only
// once; equality covers the name and every code, in order.
void mergeGame(std::vector<CheatImageGame>& games, CheatImageGame game) {
  const std::string key = sortKey(game.name);
  const auto same = std::find_if(games.begin(), games.end(), [&](const CheatImageGame& g) { return sortKey(g.name) == key; });
  if (same == games.end()) {
    games.push_back(std::move(game));
    return;
  }
  for (CheatImageCheat& cheat : game.cheats) {
    if (std::find(same->cheats.begin(), same->cheats.end(), cheat) == same->cheats.end()) {
      same->cheats.push_back(std::move(cheat));
    }
  }
}

// stable_sort keeps the order games were met among equal keys, since the comparator only orders
// keys that differ.
void sortGames(std::vector<CheatImageGame>& games) {
  std::stable_sort(games.begin(), games.end(), [](const CheatImageGame& a, const CheatImageGame& b) {
    return compareSortKeys(sortKey(a.name), sortKey(b.name)) < 0;
  });
}

}  // namespace tovrik::cheats
