#pragma once
// Cheat files dropped on a pane of the cheat view: the emulators' cheat files and code lists
// that cheats/cheat_file_formats.h reads. Dropped on the PC pane they are added to the PC
// database, on the cartridge pane to the cartridge's list (its limit of 255 cheats a game
// holds), both as `tovrik-cli cheats add` adds them, after one question naming how many games
// and cheats that adds, and with a message saying what was added.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "cheats/cheat_database.h"
#include "window/window_controls.h"

namespace tovrik::platform {
class Ui;
}

namespace tovrik::window {

inline constexpr std::string_view kAddCheatsCaption = "Add cheats";

// True when there are files and every one reads as a cheat file of one of the formats.
bool areCheatFiles(const std::vector<std::filesystem::path>& files);

// Whether a pane takes dropped files in `view`: the cartridge pane takes any (cheat files, or a
// multiboot game that it checks itself), the PC pane cheat files in the cheat view only, the
// web pane none.
bool paneTakesFiles(Pane pane, View view, const std::vector<std::filesystem::path>& files);

// The question before adding: "Add 3 cheats of 2 games to the PC database?".
std::string addCheatsQuestion(int cheats, int games, std::string_view destination);
// What was added: "Added 3 cheats of 2 games to the PC database.".
std::string addedCheatsMessage(int cheats, int games, std::string_view destination);

// Reads the files, asks, and adds their games to `list` (`destination` names it in the texts:
// "the PC database", "the cartridge"). A line about a file (a cheat left out, a name changed
// or cut) goes to `printLine`. What was added goes to `announce` (the window's passing notice),
// or into a message box without one. True when anything was added: the caller then saves the
// list or marks the cartridge modified, and refreshes its pane.
bool addCheatFiles(const std::vector<std::filesystem::path>& files, cheats::CheatDatabase& list,
                   cheats::CopyRules rules, std::string_view destination, platform::Ui& ui,
                   const std::function<void(std::string_view)>& printLine,
                   const std::function<void(std::string_view)>& announce = {});

}  // namespace tovrik::window
