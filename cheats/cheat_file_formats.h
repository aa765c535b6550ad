#pragma once
// The cheat files of emulators and shared code lists as games of the image: which format a file
// is (found by its content, not its name), reading one into a game, writing a game in each
// format, and putting the games of several files together as the PC database orders them.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cheats/cheat_image.h"
#include "cheats/cheat_text.h"

namespace tovrik::cheats {

enum class CheatFileFormat {
  None,      // not a cheat file of any format below
  Mgba,      // ".cheats"
  Libretro,  // ".cht"
  CodeList,  // ".txt"
};

// The format of a text (UTF-8, without a byte-order mark).
CheatFileFormat cheatFileFormat(std::string_view text);

// The format of a file's content; None for a file that cannot be read or is no cheat text.
CheatFileFormat cheatFileFormatOf(const std::filesystem::path& file);

// The game's name a file gives when none is given: its name without the extension and without
// trailing bracketed tags ("Moss Knight (USA, Europe) (Rev 1).cht" gives "Moss Knight").
std::string gameNameOfFile(const std::filesystem::path& file);

// Reads one file of any format above into `game` (its name `gameNameUtf8`, or the file's), the
// cheats in the file's order. False, with the reason in `error`, when the file is refused
// (too large, binary, not a regular file), is no cheat file, or gives no game name.
bool readCheatFile(const std::filesystem::path& file, const std::optional<std::string>& gameNameUtf8,
                   CheatImageGame& game, CheatFileNotes& notes, std::string& error);
// The same for the bytes of `file`, already read.
bool readCheatBytes(std::string_view bytes, const std::filesystem::path& file,
                    const std::optional<std::string>& gameNameUtf8, CheatImageGame& game, CheatFileNotes& notes,
                    std::string& error);

// The file's text of a game in `format` (UTF-8, LF line ends, no byte-order mark).
std::string writeCheatFile(CheatFileFormat format, const CheatImageGame& game);

// The extension of a format's files: ".cheats", ".cht", ".txt".
std::string_view cheatFileExtension(CheatFileFormat format);

// The name of a game's exported file: the game's name in UTF-8 made safe for a file name on
// any system (no folder separators, control characters or the characters Windows refuses, no
// leading dot), then the format's extension.
std::string cheatFileName(const std::string& gameName, CheatFileFormat format);

// Cuts the game's names to what the image keeps, as building the image would, so that its
// cheats compare equal to their stored copies.
void cutNames(CheatImageGame& game);

// Adds a game to `games`: one with the same sort key takes its cheats after its own, less
// those it holds already (the same name and the same codes); otherwise the game is appended.
void mergeGame(std::vector<CheatImageGame>& games, CheatImageGame game);

// The games in the order the PC database keeps them: by sort key, the order met kept among
// equal keys.
void sortGames(std::vector<CheatImageGame>& games);

}  // namespace tovrik::cheats
